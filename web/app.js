// The page: a player for one animation at a time and the converter's form.
// Decoding, checking and converting are the C++ core's, built to WebAssembly.
const zoetra = await createZoetra();
const worker = new Worker('worker.js');

const $ = (id) => document.getElementById(id);
const screen = $('screen');
const context = screen.getContext('2d');
// The picture at the file's own size: 640 x 480 for ours, what an FLI or
// FLC file's header says for those.
let picture = new ImageData(screen.width, screen.height);
const slider = $('frame-slider');
const frameNumber = $('frame-number');
const verdict = $('verdict');
const info = $('info');
const playPause = $('play-pause');
const makeButton = $('make');
const download = $('download');
const progress = $('make-progress');

// --- the player -------------------------------------------------------------

// The order of frames, the schedule and the keys are the core's playback, as
// in zoetra-view play; the page only reads the clock and draws.
const player = {
  animation: null,
  name: '',
  shown: -1,
  checkId: 0,
  lead: '',
};

function show(frame) {
  const animation = player.animation;
  if (!animation || !animation.show(frame)) return;
  picture.data.set(animation.rgba());
  context.putImageData(picture, 0, 0);
  player.shown = frame;
  slider.value = String(frame);
  frameNumber.textContent = String(frame);
}

// Before a file is open the player is the drop zone, and its controls, which
// would have nothing to act on, are hidden.
function showPlayer(open) {
  $('welcome').hidden = open;
  screen.hidden = !open;
  $('controls').hidden = !open;
  $('export-section').hidden = !open;
}

function showState() {
  const animation = player.animation;
  if (!animation) return;
  const paused = animation.paused();
  playPause.textContent = paused ? 'Play' : 'Pause';
  playPause.setAttribute('aria-pressed', String(!paused));
  const rate = animation.rate();
  $('rate').textContent = `${rate >= 10 ? rate.toFixed(0) : rate.toFixed(2)} frames a second`;
}

function tick(now) {
  const animation = player.animation;
  if (animation) {
    const frame = animation.advance(now);
    if (frame !== player.shown) show(frame);
  }
  requestAnimationFrame(tick);
}
requestAnimationFrame(tick);

// Any change the controls make shows its frame at once.
function control(action) {
  const animation = player.animation;
  if (!animation) return;
  action(animation, performance.now());
  show(animation.frame());
  showState();
}

function fitScale() {
  const chosen = Number($('scale').value);
  const room = $('screen-box').clientWidth;
  const roomHeight = window.innerHeight * 0.8;
  const fit = Math.max(1, Math.min(Math.floor(room / screen.width), Math.floor(roomHeight / screen.height)));
  screen.style.width = `${screen.width * (chosen || fit)}px`;
}
$('scale').addEventListener('change', fitScale);
window.addEventListener('resize', fitScale);
fitScale();

// `lead` stands above the verdict (the converter's lines for a made file).
function openAnimation(name, bytes, lead = '') {
  if (player.animation) player.animation.delete();
  player.lead = lead;
  const animation = new zoetra.Animation(bytes);
  player.animation = animation;
  player.name = name;
  player.bytes = bytes;
  player.shown = -1;
  const width = animation.width() || 640;
  const height = animation.height() || 480;
  if (screen.width !== width || screen.height !== height) {
    screen.width = width;
    screen.height = height;
    picture = new ImageData(width, height);
    fitScale();
  }
  // Frames are counted from 0, as the player's title, info's table and
  // extract's names count them: "frame 12 of 25".
  slider.max = String(Math.max(animation.frames() - 1, 0));
  $('frame-count').textContent = String(animation.frames());
  const playable = animation.frames() > 0;
  showPlayer(true);
  slider.disabled = !playable;
  playPause.disabled = !playable;
  $('export-png').disabled = !playable;
  verdict.textContent = `${player.lead}${name}: checking...`;
  info.textContent = '';
  if (playable) {
    animation.play(0, false, 0, performance.now());
    show(0);
  } else {
    context.clearRect(0, 0, screen.width, screen.height);
    frameNumber.textContent = '0';
  }
  showState();
  exportOpened();
  // The check walks the whole file once more, on the worker.
  player.checkId += 1;
  worker.postMessage({ kind: 'check', id: player.checkId, name, bytes: bytes.slice().buffer });
}

slider.addEventListener('input', () => control((animation, now) => {
  animation.play(Number(slider.value), animation.paused(), animation.rate(), now);
}));
playPause.addEventListener('click', () => control((animation, now) => animation.togglePause(now)));

// Touch and mouse on the picture: a tap plays or pauses, a swipe steps a
// frame (to the left: the next one), as the arrow keys do.
const pointer = { id: null, x: 0, y: 0 };
screen.addEventListener('pointerdown', (event) => {
  Object.assign(pointer, { id: event.pointerId, x: event.clientX, y: event.clientY });
});
screen.addEventListener('pointerup', (event) => {
  if (event.pointerId !== pointer.id) return;
  pointer.id = null;
  const dx = event.clientX - pointer.x;
  const dy = event.clientY - pointer.y;
  if (Math.abs(dx) < 10 && Math.abs(dy) < 10) {
    control((animation, now) => animation.togglePause(now));
  } else if (Math.abs(dx) > 30 && Math.abs(dx) > 2 * Math.abs(dy)) {
    control((animation) => (dx < 0 ? animation.stepForward() : animation.stepBack()));
  }
});
screen.addEventListener('pointercancel', () => { pointer.id = null; });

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
  const target = event.target;
  // Form controls keep their own keys.
  const own = target instanceof HTMLElement && target.matches('input, select, textarea, button, a, summary');
  const action = keys[event.key];
  if (own || !action || !player.animation || event.ctrlKey || event.metaKey || event.altKey) return;
  event.preventDefault();
  control(action);
});

// The frame's PNG comes from the core's writer: the bytes zoetra-view's
// extract writes for it.
$('export-png').addEventListener('click', () => {
  const stem = player.name.replace(/\.[^.]*$/, '') || 'frame';
  const frame = String(player.shown).padStart(4, '0');
  const bytes = player.animation.png(player.shown);
  if (!bytes) return;
  const link = document.createElement('a');
  link.href = URL.createObjectURL(new Blob([bytes], { type: 'image/png' }));
  link.download = `${stem}-frame${frame}.png`;
  link.click();
  setTimeout(() => URL.revokeObjectURL(link.href), 10000);
});

// --- export -------------------------------------------------------------------

// GIF and WebP are the core's, built in; a video needs the browser's own
// encoder, so only the formats this browser can encode are offered.
const videoFormats = [
  { value: 'webm', label: 'WebM video (VP9)', codec: 'vp09.00.40.08' },
  { value: 'mp4', label: 'MP4 video (H.264)', codec: 'avc1.640033' },
];

async function offerVideoFormats() {
  const select = $('export-format');
  const missing = [];
  for (const format of videoFormats) {
    let supported = false;
    if (typeof VideoEncoder !== 'undefined') {
      try {
        const config = { codec: format.codec, width: 640, height: 480, framerate: 30 };
        supported = (await VideoEncoder.isConfigSupported(config)).supported === true;
      } catch {
        supported = false;
      }
    }
    if (supported) select.add(new Option(format.label, format.value));
    else missing.push(format.label.replace(/ video/, ''));
  }
  $('export-video-note').textContent = missing.length === 0 ? '' :
    `Not offered: ${missing.join(' and ')}, as this browser has no encoder for ${missing.length === 1 ? 'it' : 'them'}; zoetra-view export writes ${missing.length === 1 ? 'it' : 'them'}.`;
}
const formatsOffered = offerVideoFormats();

const exporting = { id: 0, running: false, url: null };

function exportOpened() {
  // An export of the animation before has nothing to do with this one.
  if (exporting.running) worker.postMessage({ kind: 'cancel', id: exporting.id });
  exporting.running = false;
  $('export-download').hidden = true;
  $('export-progress').hidden = true;
  $('export-cancel').hidden = true;
  $('export').disabled = false;
  $('export-status').textContent = '';
  const rate = player.animation ? player.animation.rate() : 0;
  $('export-fps').placeholder = rate >= 10 ? rate.toFixed(0) : rate.toFixed(2);
}

$('export').addEventListener('click', async () => {
  if (!player.animation || exporting.running) return;
  await formatsOffered;
  exporting.id += 1;
  exporting.running = true;
  $('export').disabled = true;
  $('export-cancel').hidden = false;
  $('export-download').hidden = true;
  const progressBar = $('export-progress');
  progressBar.hidden = false;
  progressBar.value = 0;
  $('export-status').textContent = 'Exporting...';
  worker.postMessage({
    kind: 'export',
    id: exporting.id,
    bytes: player.bytes.slice().buffer,
    format: $('export-format').value,
    fps: $('export-fps').value.trim(),
    scale: Number($('export-scale').value),
  });
});

$('export-cancel').addEventListener('click', () => {
  if (exporting.running) worker.postMessage({ kind: 'cancel', id: exporting.id });
});

function exportEnded(message) {
  exporting.running = false;
  $('export').disabled = false;
  $('export-cancel').hidden = true;
  $('export-progress').hidden = true;
  const status = $('export-status');
  if (message.cancelled) {
    status.textContent = 'Export cancelled.';
    return;
  }
  if (!message.ok) {
    status.textContent = `Export failed: ${message.error}`;
    return;
  }
  const format = $('export-format').value;
  const types = { gif: 'image/gif', webp: 'image/webp', webm: 'video/webm', mp4: 'video/mp4' };
  const name = zoetra.exportName(player.name, format);
  if (exporting.url) URL.revokeObjectURL(exporting.url);
  exporting.url = URL.createObjectURL(new Blob([message.file], { type: types[format] }));
  const link = $('export-download');
  link.href = exporting.url;
  link.download = name;
  link.textContent = `Download ${name}`;
  link.hidden = false;
  const size = message.file.byteLength;
  status.textContent = `${message.frames} frame${message.frames === 1 ? '' : 's'}, ` +
    `${size >= 1e6 ? (size / 1e6).toFixed(1) + ' MB' : Math.ceil(size / 1e3) + ' kB'}` +
    (message.complete ? '' : '; the file is damaged: the frames before its fault') +
    (message.note ? `; ${message.note}` : '');
}

// --- the converter ----------------------------------------------------------

let pictures = [];
let madeUrl = null;

function pickPictures(files) {
  pictures = files;
  $('picked').textContent = files.length === 0 ? 'No pictures picked.' :
    `${files.length} picture${files.length === 1 ? '' : 's'} picked.`;
  makeButton.disabled = files.length === 0;
  if (files.length > 0) {
    $('make-name').value = zoetra.madeName(files.map((file) => file.name));
    $('make-title').scrollIntoView({ block: 'nearest' });
  }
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
    verdict.textContent = `${player.lead}${message.verdict}`;
    info.textContent = message.info;
  } else if (message.kind === 'progress') {
    progress.max = message.total;
    progress.value = message.done;
    verdict.textContent = message.console;
  } else if (message.kind === 'export-progress') {
    if (message.id !== exporting.id) return;
    const progressBar = $('export-progress');
    progressBar.max = Math.max(message.total, 1);
    progressBar.value = message.done;
  } else if (message.kind === 'exported') {
    if (message.id === exporting.id) exportEnded(message);
  } else if (message.kind === 'made') {
    progress.hidden = true;
    makeButton.disabled = pictures.length === 0;
    verdict.textContent = message.console;
    if (message.ok) {
      const bytes = new Uint8Array(message.file);
      if (madeUrl) URL.revokeObjectURL(madeUrl);
      madeUrl = URL.createObjectURL(new Blob([bytes], { type: 'application/octet-stream' }));
      const name = zoetra.outputName($('make-name').value);
      download.href = madeUrl;
      download.download = name;
      download.textContent = `Download ${name}`;
      download.hidden = false;
      openAnimation(name, bytes, `${message.console}\n`);
    }
  }
});

// A fault in the module itself (not a converter's failure, which comes as a
// message) ends the job; the page stays usable.
worker.addEventListener('error', (event) => {
  progress.hidden = true;
  if (exporting.running) exportEnded({ ok: false, error: event.message });
  makeButton.disabled = pictures.length === 0;
  verdict.textContent = `The page's worker stopped: ${event.message}`;
});

// --- files ------------------------------------------------------------------

async function openAnimationFile(file) {
  openAnimation(file.name, new Uint8Array(await file.arrayBuffer()));
}

// Each input is emptied once read, so that picking the same file again
// (after another one was opened or made) opens it again.
$('open-animation').addEventListener('change', (event) => {
  const [file] = event.target.files;
  if (file) openAnimationFile(file);
  event.target.value = '';
});
$('open-pictures').addEventListener('change', (event) => {
  pickPictures([...event.target.files]);
  event.target.value = '';
});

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
  const pictures = files.filter((file) => /\.(tga|png)$/i.test(file.name));
  if (pictures.length > 0) pickPictures(pictures);
  else if (files.length > 0) openAnimationFile(files[0]);
});

// Kept for offline use and installable; a page served from a file has no
// service worker, and works as it is.
if ('serviceWorker' in navigator && window.isSecureContext) {
  navigator.serviceWorker.register('service-worker.js').catch(() => {});
}

document.body.dataset.ready = 'true';
