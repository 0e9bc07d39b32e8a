// The page: a player for one animation at a time and the converter's form.
// Decoding, checking and converting are the C++ core's, built to WebAssembly.
const zoetra = await createZoetra();
const worker = new Worker('worker.js');

const $ = (id) => document.getElementById(id);
const screen = $('screen');
const context = screen.getContext('2d');
const picture = new ImageData(screen.width, screen.height);
const slider = $('frame-slider');
const frameNumber = $('frame-number');
const verdict = $('verdict');
const info = $('info');
const playPause = $('play-pause');
const makeButton = $('make');
const download = $('download');
const progress = $('make-progress');

// --- the player -------------------------------------------------------------

const player = {
  animation: null,
  name: '',
  frame: 0,
  last: 0,         // the closing frame, or the last frame before a fault
  complete: true,  // false once a fault cuts the frames short
  playing: false,
  period: 1000 / 60,
  rate: 1,         // + and - double and halve it
  start: 0,        // when the frame `startFrame` was due
  startFrame: 0,
  steps: 0,        // frames advanced since `start`
  checkId: 0,
};

// Speed n is n milliseconds from one frame to the next; 0 is shown at 60 a second.
const framePeriod = (speed) => (speed === 0 ? 1000 / 60 : speed);

// After the closing frame, which shows the first picture again, playback goes
// on with frame 1: the key frame is shown once. A file cut short by a fault
// starts again at the key frame.
function nextFrame(frame) {
  if (frame < player.last) return frame + 1;
  if (player.last === 0) return 0;
  return player.complete ? 1 : 0;
}

function limitTo(playable) {
  const last = Math.max(playable - 1, 0);
  if (last < player.last || playable === 0) {
    player.last = last;
    player.complete = false;
    slider.max = String(last);
    $('frame-last').textContent = String(last);
  }
}

function show(frame) {
  const animation = player.animation;
  if (!animation) return;
  if (!animation.show(frame)) {
    // A fault lies at or before this frame: play only what comes before it.
    limitTo(animation.framesPlayable());
    frame = Math.min(frame, player.last);
    if (!animation.show(frame)) return;
  }
  picture.data.set(animation.rgba());
  context.putImageData(picture, 0, 0);
  player.frame = frame;
  slider.value = String(frame);
  frameNumber.textContent = String(frame);
}

function restartClock() {
  player.start = performance.now();
  player.startFrame = player.frame;
  player.steps = 0;
}

function showRate() {
  const fps = (1000 / player.period) * player.rate;
  const text = fps >= 10 ? fps.toFixed(0) : fps.toFixed(2);
  $('rate').textContent = `${text} frames a second`;
}

function setPlaying(playing) {
  player.playing = playing && player.animation !== null && player.last > 0;
  playPause.textContent = player.playing ? 'Pause' : 'Play';
  playPause.setAttribute('aria-pressed', String(!player.playing));
  restartClock();
}

// Frames are due on a clock that runs from the start of playback, so that
// rounding never drifts; when decoding falls behind, the newest due frame
// is shown.
function tick(now) {
  if (player.playing) {
    const due = Math.floor(((now - player.start) * player.rate) / player.period);
    if (due > player.steps) {
      let frame = player.frame;
      for (; player.steps < due; ++player.steps) frame = nextFrame(frame);
      show(frame);
    }
  }
  requestAnimationFrame(tick);
}
requestAnimationFrame(tick);

function step(forward) {
  setPlaying(false);
  if (forward) show(nextFrame(player.frame));
  else if (player.frame > 0) show(player.frame - 1);
}

function fitScale() {
  const chosen = Number($('scale').value);
  const room = $('screen-box').clientWidth;
  const roomHeight = window.innerHeight * 0.8;
  const fit = Math.max(1, Math.min(Math.floor(room / screen.width), Math.floor(roomHeight / screen.height)));
  const scale = chosen || fit;
  screen.style.width = `${screen.width * scale}px`;
}
$('scale').addEventListener('change', fitScale);
window.addEventListener('resize', fitScale);
fitScale();

function openAnimation(name, bytes) {
  if (player.animation) player.animation.delete();
  const animation = new zoetra.Animation(name, bytes);
  player.animation = animation;
  player.name = name;
  player.frame = 0;
  player.rate = 1;
  player.period = framePeriod(animation.speed());
  player.complete = true;
  player.last = Math.max(animation.framesTotal() - 1, 0);
  slider.max = String(player.last);
  $('frame-last').textContent = String(player.last);
  const playable = animation.framesTotal() > 0;
  slider.disabled = !playable;
  playPause.disabled = !playable;
  $('export-png').disabled = !playable;
  info.textContent = '';
  if (playable) {
    show(0);
  } else {
    context.clearRect(0, 0, screen.width, screen.height);
    frameNumber.textContent = '0';
  }
  showRate();
  setPlaying(true);
  // The check walks the whole file, on the worker.
  player.checkId += 1;
  worker.postMessage({ kind: 'check', id: player.checkId, name, bytes: bytes.slice().buffer });
}

slider.addEventListener('input', () => {
  show(Number(slider.value));
  restartClock();
});
playPause.addEventListener('click', () => setPlaying(!player.playing));

document.addEventListener('keydown', (event) => {
  const target = event.target;
  const typing = target instanceof HTMLInputElement || target instanceof HTMLSelectElement ||
                 target instanceof HTMLTextAreaElement || target instanceof HTMLButtonElement ||
                 target instanceof HTMLAnchorElement || target instanceof HTMLElement && target.tagName === 'SUMMARY';
  if (typing || !player.animation || event.ctrlKey || event.metaKey || event.altKey) return;
  switch (event.key) {
    case ' ': setPlaying(!player.playing); break;
    case 'ArrowRight': case '.': step(true); break;
    case 'ArrowLeft': case ',': step(false); break;
    case 'Home': setPlaying(player.playing); show(0); restartClock(); break;
    case '+': case '=': player.rate = Math.min(player.rate * 2, 64); restartClock(); showRate(); break;
    case '-': case '_': player.rate = Math.max(player.rate / 2, 1 / 64); restartClock(); showRate(); break;
    default: return;
  }
  event.preventDefault();
});

$('export-png').addEventListener('click', () => {
  const stem = player.name.replace(/\.[^.]*$/, '') || 'frame';
  const frame = String(player.frame).padStart(4, '0');
  screen.toBlob((blob) => {
    const link = document.createElement('a');
    link.href = URL.createObjectURL(blob);
    link.download = `${stem}-frame${frame}.png`;
    link.click();
    setTimeout(() => URL.revokeObjectURL(link.href), 10000);
  }, 'image/png');
});

// --- the converter ----------------------------------------------------------

let pictures = [];
let madeUrl = null;

function pickPictures(files) {
  pictures = files;
  $('picked').textContent = files.length === 0 ? 'No pictures picked.' :
    `${files.length} picture${files.length === 1 ? '' : 's'} picked.`;
  makeButton.disabled = files.length === 0;
}

makeButton.addEventListener('click', () => {
  makeButton.disabled = true;
  download.hidden = true;
  progress.hidden = false;
  progress.value = 0;
  verdict.textContent = '';
  worker.postMessage({
    kind: 'make',
    files: pictures,
    pingPong: $('pingpong').checked,
    dither: $('dither').checked,
    speed: $('speed').value,
  });
});

worker.addEventListener('message', (event) => {
  const message = event.data;
  if (message.kind === 'report') {
    if (message.id !== player.checkId) return;
    limitTo(message.decoded);
    if (player.madeConsole) {
      verdict.textContent = `${player.madeConsole}\n${message.verdict}`;
      player.madeConsole = '';
    } else {
      verdict.textContent = message.verdict;
    }
    info.textContent = message.info;
  } else if (message.kind === 'progress') {
    progress.max = message.total;
    progress.value = message.done;
    verdict.textContent = message.console;
  } else if (message.kind === 'made') {
    progress.hidden = true;
    makeButton.disabled = pictures.length === 0;
    verdict.textContent = message.console;
    if (message.ok) {
      const bytes = new Uint8Array(message.file);
      if (madeUrl) URL.revokeObjectURL(madeUrl);
      madeUrl = URL.createObjectURL(new Blob([bytes], { type: 'application/octet-stream' }));
      download.href = madeUrl;
      download.hidden = false;
      player.madeConsole = message.console;
      openAnimation('ZOETRA.FLI', bytes);
    }
  }
});

// --- files ------------------------------------------------------------------

async function openAnimationFile(file) {
  openAnimation(file.name, new Uint8Array(await file.arrayBuffer()));
}

$('open-animation').addEventListener('change', (event) => {
  const [file] = event.target.files;
  if (file) openAnimationFile(file);
});
$('open-pictures').addEventListener('change', (event) => pickPictures([...event.target.files]));

const dropZone = document.body;
dropZone.addEventListener('dragover', (event) => {
  event.preventDefault();
  document.body.classList.add('dragging');
});
dropZone.addEventListener('dragleave', () => document.body.classList.remove('dragging'));
dropZone.addEventListener('drop', (event) => {
  event.preventDefault();
  document.body.classList.remove('dragging');
  const files = [...event.dataTransfer.files];
  const targa = files.filter((file) => /\.tga$/i.test(file.name));
  if (targa.length > 0) pickPictures(targa);
  else if (files.length > 0) openAnimationFile(files[0]);
});

document.body.dataset.ready = 'true';
