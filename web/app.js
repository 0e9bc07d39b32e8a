// The page: a player for one animation at a time, its export and the
// converter's form. Decoding, checking, converting and exporting are the C++
// core's, built to WebAssembly; the worker runs what takes long.
import { Player } from './player.js';
import { Exporter } from './exporting.js';
import { Maker } from './making.js';

const zoetra = await createZoetra();
const worker = new Worker('worker.js');
const $ = (id) => document.getElementById(id);

const player = new Player(zoetra, worker);
const exporter = new Exporter(zoetra, worker, player);
const maker = new Maker(zoetra, worker, player);
player.onOpened = () => exporter.opened();

worker.addEventListener('message', (event) => {
  const message = event.data;
  if (message.kind === 'report') player.report(message);
  else if (message.kind === 'progress') maker.progress(message);
  else if (message.kind === 'made') maker.made(message);
  else if (message.kind === 'export-progress') exporter.progress(message);
  else if (message.kind === 'exported') exporter.ended(message);
});

// A fault in the module itself (not a converter's failure, which comes as a
// message) ends the job; the page stays usable.
worker.addEventListener('error', (event) => {
  const reason = `The page's worker stopped: ${event.message}`;
  exporter.failed(reason);
  maker.failed(reason);
});

// --- files ------------------------------------------------------------------

async function openAnimationFile(file) {
  player.open(file.name, new Uint8Array(await file.arrayBuffer()));
}

// Pictures go to the converter's form, anything else is opened as an
// animation (and told apart by the check when it is none).
function take(files) {
  const pictures = files.filter((file) => /\.(tga|png)$/i.test(file.name));
  if (pictures.length > 0) maker.pick(pictures);
  else if (files.length > 0) openAnimationFile(files[0]);
}

// Each input is emptied once read, so that picking the same file again
// (after another one was opened or made) opens it again.
$('open-animation').addEventListener('change', (event) => {
  const [file] = event.target.files;
  if (file) openAnimationFile(file);
  event.target.value = '';
});
$('open-pictures').addEventListener('change', (event) => {
  maker.pick([...event.target.files]);
  event.target.value = '';
});
// The drop box itself, tapped: either kind.
$('open-any').addEventListener('change', (event) => {
  take([...event.target.files]);
  event.target.value = '';
});

$('sample').addEventListener('click', async () => {
  const response = await fetch('sample.fli');
  if (response.ok) player.open('SAMPLE.FLI', new Uint8Array(await response.arrayBuffer()));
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
  take([...event.dataTransfer.files]);
});

// Files handed over by the system to the installed app ("open with"), as
// the manifest's file handlers offer it.
if ('launchQueue' in window) {
  window.launchQueue.setConsumer(async (params) => {
    const files = await Promise.all([...(params.files || [])].map((handle) => handle.getFile()));
    take(files);
  });
}

// Kept for offline use and installable; a page served from a file has no
// service worker, and works as it is.
if ('serviceWorker' in navigator && window.isSecureContext) {
  navigator.serviceWorker.register('service-worker.js').catch(() => {});
}

document.body.dataset.ready = 'true';
