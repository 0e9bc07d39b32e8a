// The converter's form: the pictures picked, the options, and the run on
// the worker. The order, the name, the file and every line shown are the
// converter's; the page leads with the result and folds the lines away.
const $ = (id) => document.getElementById(id);

function sizeText(size) {
  return size >= 1e6 ? `${(size / 1e6).toFixed(1)} MB` : `${Math.ceil(size / 1e3)} kB`;
}

export class Maker {
  constructor(zoetra, worker, player) {
    this.zoetra = zoetra;
    this.worker = worker;
    this.player = player;
    this.pictures = [];
    this.url = null;
    this.making = false;
    $('make').addEventListener('click', () => this.start());
    $('order').addEventListener('change', () => this.name());
  }

  byNumber() {
    return $('order').value === 'number';
  }

  // The name the file is offered under, from the first picture in the
  // converter's order.
  name() {
    if (this.pictures.length === 0) return;
    $('make-name').value = this.zoetra.madeName(this.pictures.map((file) => file.name), this.byNumber());
  }

  pick(files) {
    this.pictures = files;
    $('picked').textContent = files.length === 0 ? 'No pictures picked.' :
      `${files.length} picture${files.length === 1 ? '' : 's'} picked.`;
    $('make').disabled = files.length === 0 || this.making;
    if (files.length > 0) {
      this.name();
      // On a phone the form lies below the player: Make comes into sight.
      $('make').scrollIntoView({ block: 'nearest' });
    }
  }

  start() {
    if (this.pictures.length === 0 || this.making) return;
    this.making = true;
    $('make').disabled = true;
    $('made').hidden = true;
    $('download').hidden = true;
    $('made-log').textContent = '';
    $('make-status').textContent = '';
    const progress = $('make-progress');
    progress.hidden = false;
    progress.value = 0;
    this.worker.postMessage({
      kind: 'make',
      files: this.pictures,
      options: {
        pingPong: $('pingpong').checked,
        dither: $('dither').checked,
        speed: $('speed').value,
        fit: $('fit').checked,
        background: $('use-background').checked ? $('background').value : '',
        byNumber: this.byNumber(),
      },
    });
  }

  // The console as it grows; only the progress bar shows it, and no live
  // region reads it out picture by picture.
  progress(message) {
    const progress = $('make-progress');
    progress.max = message.total;
    progress.value = message.done;
    $('made-log').textContent = message.console;
  }

  async made(message) {
    this.making = false;
    $('make-progress').hidden = true;
    $('make').disabled = this.pictures.length === 0;
    $('made-log').textContent = message.console;
    $('made').hidden = false;
    // The converter's warnings (numbers of different widths, a picture cut
    // to the canvas) would otherwise stay in the folded lines.
    const warnings = [...new Set(message.console.split('\n').filter((line) => line.startsWith('Warning: ')))]
      .join('\n');
    $('made-warnings').textContent = warnings;
    $('made-warnings').hidden = warnings === '';
    const said = (text) => (warnings ? `${text}\n${warnings}` : text);
    const result = $('made-result');
    if (!message.ok) {
      // The converter's own message, which the run ended with.
      result.textContent = message.message;
      $('make-status').textContent = said(message.message);
      $('made').scrollIntoView({ block: 'nearest' });
      return;
    }
    const bytes = new Uint8Array(message.file);
    if (this.url) URL.revokeObjectURL(this.url);
    this.url = URL.createObjectURL(new Blob([bytes], { type: 'application/octet-stream' }));
    const name = this.zoetra.outputName($('make-name').value);
    const download = $('download');
    download.href = this.url;
    download.download = name;
    download.textContent = `Download ${name}`;
    download.hidden = false;
    const checked = this.player.open(name, bytes);
    const frames = this.player.animation.framesInFile();
    result.textContent = `${name}: ${frames} frame${frames === 1 ? '' : 's'}, ${sizeText(bytes.length)}`;
    $('make-status').textContent = said(`Made ${result.textContent}.`);
    // Once the check above has its lines, which move what follows.
    await checked;
    $('made').scrollIntoView({ block: 'nearest' });
  }

  // The worker stopped under the run.
  failed(reason) {
    if (!this.making) return;
    this.made({ ok: false, console: $('made-log').textContent, message: reason });
  }
}
