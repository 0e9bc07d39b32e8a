// The player: one animation at a time. The order of frames, the schedule,
// the keys' effects and the words of the readouts are the core's playback
// and reports, as in zoetra-view play; the page reads the clock, draws and
// lays the picture out.
const $ = (id) => document.getElementById(id);

// Minutes, seconds and tenths: "0:01.6".
function clock(seconds) {
  const tenths = Math.round(seconds * 10);
  const minutes = Math.floor(tenths / 600);
  const rest = (tenths % 600) / 10;
  return `${minutes}:${rest < 10 ? '0' : ''}${rest.toFixed(1)}`;
}

// Rate menu entries: the file's rate times 2^k.
const rateSteps = [-2, -1, 0, 1, 2];
function stepLabel(k) {
  return k >= 0 ? `${2 ** k}\u00d7` : `1/${2 ** -k}\u00d7`;
}

export class Player {
  constructor(zoetra, worker) {
    this.zoetra = zoetra;
    this.worker = worker;
    this.animation = null;
    this.name = '';
    this.bytes = null;
    this.shown = -1;
    this.checkId = 0;
    this.onOpened = () => {};
    this.screen = $('screen');
    this.context = this.screen.getContext('2d');
    this.picture = new ImageData(this.screen.width, this.screen.height);
    this.slider = $('frame-slider');
    this.playPause = $('play-pause');
    this.pointer = { id: null, x: 0, y: 0 };
    this.wire();
    requestAnimationFrame((now) => this.tick(now));
  }

  // Frames that can be shown; 0 before a file is open or for one that
  // cannot be played.
  playable() {
    return this.animation ? this.animation.frames() : 0;
  }

  show(frame) {
    const animation = this.animation;
    if (!animation || !animation.show(frame)) return;
    this.picture.data.set(animation.rgba());
    this.context.putImageData(this.picture, 0, 0);
    this.shown = frame;
    this.slider.value = String(frame);
    $('frame-number').textContent = String(frame);
    $('time').textContent = `${clock(animation.seconds(frame))} / ` +
      `${clock(animation.seconds(animation.frames() - 1))}`;
  }

  showState() {
    const animation = this.animation;
    if (!animation) return;
    const still = animation.paused() || animation.finished();
    this.playPause.textContent = still ? 'Play' : 'Pause';
    this.playPause.setAttribute('aria-pressed', String(!still));
    $('rate').textContent = animation.rateText(animation.rate());
    this.showRateMenu();
  }

  // The menu holds the usual multiples of the file's rate, and the one
  // reached with + and - when it is none of them.
  showRateMenu() {
    const menu = $('rate-menu');
    const animation = this.animation;
    const k = Math.round(Math.log2(animation.rate() / animation.fileRate()));
    const steps = rateSteps.includes(k) ? rateSteps : [...rateSteps, k].sort((a, b) => a - b);
    if (menu.options.length !== steps.length || menu.dataset.steps !== steps.join()) {
      menu.replaceChildren(...steps.map((s) => new Option(stepLabel(s), String(s))));
      menu.dataset.steps = steps.join();
    }
    menu.value = String(k);
  }

  tick(now) {
    const animation = this.animation;
    if (animation && animation.frames() > 0) {
      const wasFinished = animation.finished();
      const frame = animation.advance(now);
      if (frame !== this.shown) this.show(frame);
      if (animation.finished() !== wasFinished) this.showState();
    }
    requestAnimationFrame((later) => this.tick(later));
  }

  // Any change the controls make shows its frame at once.
  control(action) {
    const animation = this.animation;
    if (!animation || animation.frames() === 0) return;
    action(animation, performance.now());
    this.show(animation.frame());
    this.showState();
  }

  // Playback again from the frame on show, keeping what was chosen.
  restart(rate) {
    this.control((animation, now) => animation.play(animation.frame(), animation.paused(), rate,
                                                    !$('loop').checked, now));
  }

  // The room the picture has: the player's width, and the window's height
  // less what stands above the picture and the controls below it.
  room() {
    const box = $('screen-box');
    const stage = $('stage');
    const controls = $('controls').getBoundingClientRect().height;
    if (document.fullscreenElement === stage) {
      return { width: box.clientWidth, height: Math.max(stage.clientHeight - controls - 16, 120) };
    }
    const top = box.getBoundingClientRect().top + window.scrollY;
    const height = Math.max(window.innerHeight - Math.min(top, window.innerHeight / 3) - controls - 16,
                            window.innerHeight / 3);
    return { width: box.clientWidth, height };
  }

  // Fit fills the room at the picture's shape, sharp pixels at any factor;
  // 1x, 2x and 3x are whole factors, and a picture larger than the room
  // scrolls inside its box so that the controls stay in sight.
  layout() {
    const box = $('screen-box');
    const chosen = Number($('scale').value);
    const { width, height } = this.room();
    const w = this.screen.width;
    const h = this.screen.height;
    const scale = chosen || Math.min(width / w, height / h);
    this.screen.style.width = `${Math.floor(w * scale)}px`;
    this.screen.style.height = `${Math.floor(h * scale)}px`;
    box.classList.toggle('scaled', chosen > 0);
    box.style.maxHeight = chosen > 0 ? `${Math.ceil(height)}px` : '';
  }

  // Before a file is open the player is the drop zone; a file that cannot
  // be played shows why in its place. The controls and the export show only
  // when there is something to play.
  showPlayer(state) {
    $('welcome').hidden = state !== 'empty';
    this.screen.hidden = state !== 'playing';
    $('screen-message').hidden = state !== 'message';
    $('controls').hidden = state !== 'playing';
    $('export-section').hidden = state !== 'playing';
  }

  // Shows the animation at once; returns a promise fulfilled once its check
  // and table are shown too.
  open(name, bytes) {
    if (this.animation) this.animation.delete();
    const animation = new this.zoetra.Animation(bytes);
    this.animation = animation;
    this.name = name;
    this.bytes = bytes;
    this.shown = -1;
    const width = animation.width() || 640;
    const height = animation.height() || 480;
    if (this.screen.width !== width || this.screen.height !== height) {
      this.screen.width = width;
      this.screen.height = height;
      this.picture = new ImageData(width, height);
    }
    // Frames are counted from 0, as the player's title, info's table and
    // extract's names count them: "frame 12 of 25".
    const frames = animation.frames();
    this.slider.max = String(Math.max(frames - 1, 0));
    $('frame-count').textContent = String(frames);
    $('verdict').textContent = `${name}: checking...`;
    $('screen-message').textContent = `${name}: checking...`;
    $('info').textContent = '';
    this.showPlayer(frames > 0 ? 'playing' : 'message');
    if (frames > 0) {
      animation.play(0, false, 0, !$('loop').checked, performance.now());
      this.show(0);
      this.showState();
      this.layout();
    }
    this.onOpened();
    // The check walks the whole file once more, on the worker.
    this.checkId += 1;
    this.worker.postMessage({ kind: 'check', id: this.checkId, name, bytes: bytes.slice().buffer });
    return new Promise((resolve) => { this.checked = resolve; });
  }

  // check's verdict and info's table, once the worker has them; a file that
  // cannot be played shows the verdict in place of the picture. What open()
  // returned is then fulfilled.
  report(message) {
    if (message.id !== this.checkId) return;
    const text = message.note ? `${message.verdict}\n${message.note}` : message.verdict;
    $('verdict').textContent = text;
    $('info').textContent = message.info;
    if (this.playable() === 0) $('screen-message').textContent = text;
    if (this.checked) this.checked();
    this.checked = null;
  }

  // The player's keys, as a browser's video player takes them: wherever the
  // focus is inside the player (the picture, Play, the slider, its other
  // buttons), or nowhere in particular. Its menus keep their arrows; its
  // other buttons and the switch keep Space, which presses them; the forms
  // beside keep all their keys.
  ownsKey(target, key) {
    if (!(target instanceof Element) || target === document.body || target === document.documentElement) {
      return true;
    }
    if (!target.closest('#stage') || target.matches('select')) return false;
    return key !== ' ' || target.matches('#screen, #frame-slider, #play-pause');
  }

  wire() {
    const keys = {
      ' ': (animation, now) => animation.togglePause(now),
      ArrowRight: (animation) => animation.stepForward(),
      '.': (animation) => animation.stepForward(),
      ArrowLeft: (animation) => animation.stepBack(),
      ',': (animation) => animation.stepBack(),
      Home: (animation, now) => animation.home(now),
      '+': (animation, now) => animation.faster(now),
      '=': (animation, now) => animation.faster(now),
      '-': (animation, now) => animation.slower(now),
    };
    document.addEventListener('keydown', (event) => {
      const action = keys[event.key];
      if (!action || !this.ownsKey(event.target, event.key) || this.playable() === 0 ||
          event.ctrlKey || event.metaKey || event.altKey) return;
      // Play's own Space would press it a second time, and the slider's
      // arrows would move it again.
      event.preventDefault();
      this.control(action);
    });

    this.slider.addEventListener('input', () => this.control((animation, now) => {
      animation.play(Number(this.slider.value), animation.paused(), animation.rate(), !$('loop').checked, now);
    }));
    this.playPause.addEventListener('click', () => this.control((animation, now) => animation.togglePause(now)));
    $('rate-menu').addEventListener('change', (event) => {
      const animation = this.animation;
      if (animation) this.restart(animation.fileRate() * 2 ** Number(event.target.value));
    });
    $('loop').addEventListener('change', () => {
      if (this.animation) this.restart(this.animation.rate());
    });
    $('scale').addEventListener('change', () => this.layout());
    // A control used with the pointer hands the keys back to the picture, as
    // a video player's controls do; reached from the keyboard each keeps its
    // own (a menu its arrows, a button and the switch Space).
    const handBack = () => {
      if (!this.screen.hidden) this.screen.focus({ preventScroll: true });
    };
    for (const button of [$('loop'), $('fullscreen'), $('export-png')]) {
      // A click from the keyboard counts no presses.
      button.addEventListener('click', (event) => { if (event.detail > 0) handBack(); });
    }
    for (const menu of [$('scale'), $('rate-menu')]) {
      let pointed = false;
      menu.addEventListener('pointerdown', () => { pointed = true; });
      menu.addEventListener('keydown', () => { pointed = false; });
      menu.addEventListener('change', () => {
        if (pointed) handBack();
        pointed = false;
      });
    }
    window.addEventListener('resize', () => this.layout());
    $('fullscreen').addEventListener('click', () => {
      if (document.fullscreenElement) document.exitFullscreen();
      else $('stage').requestFullscreen().catch(() => {});
    });
    document.addEventListener('fullscreenchange', () => {
      $('fullscreen').textContent = document.fullscreenElement ? 'Leave fullscreen' : 'Fullscreen';
      this.layout();
    });

    // Touch and mouse on the picture: a tap plays or pauses, a swipe steps a
    // frame (to the left: the next one), as the arrow keys do.
    const pointer = this.pointer;
    this.screen.addEventListener('pointerdown', (event) => {
      Object.assign(pointer, { id: event.pointerId, x: event.clientX, y: event.clientY });
    });
    this.screen.addEventListener('pointerup', (event) => {
      if (event.pointerId !== pointer.id) return;
      pointer.id = null;
      const dx = event.clientX - pointer.x;
      const dy = event.clientY - pointer.y;
      if (Math.abs(dx) < 10 && Math.abs(dy) < 10) {
        this.control((animation, now) => animation.togglePause(now));
      } else if (Math.abs(dx) > 30 && Math.abs(dx) > 2 * Math.abs(dy)) {
        this.control((animation) => (dx < 0 ? animation.stepForward() : animation.stepBack()));
      }
    });
    this.screen.addEventListener('pointercancel', () => { pointer.id = null; });

    // The frame's PNG comes from the core's writer: the bytes zoetra-view's
    // extract writes for it.
    $('export-png').addEventListener('click', () => {
      const stem = this.name.replace(/\.[^.]*$/, '') || 'frame';
      const frame = String(this.shown).padStart(4, '0');
      const bytes = this.animation.png(this.shown);
      if (!bytes) return;
      const link = document.createElement('a');
      link.href = URL.createObjectURL(new Blob([bytes], { type: 'image/png' }));
      link.download = `${stem}-frame${frame}.png`;
      link.click();
      setTimeout(() => URL.revokeObjectURL(link.href), 10000);
    });
  }
}
