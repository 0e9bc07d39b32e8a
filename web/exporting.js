// The export of the animation on show, run by the worker. Its rules and
// words (the frames, the ticks, what a field takes, the notes) are the
// core's export plan, as zoetra-view export follows it.
const $ = (id) => document.getElementById(id);

// GIF, WebP, FLC and FLI are the core's, built in; a video needs the browser's own
// encoder, so only the formats this browser can encode are offered.
const videoFormats = [
  { value: 'webm', label: 'WebM video (VP9)', codec: 'vp09.00.40.08' },
  { value: 'mp4', label: 'MP4 video (H.264)', codec: 'avc1.640033' },
];

const types = { gif: 'image/gif', webp: 'image/webp', flc: 'video/x-flc', fli: 'video/x-fli',
                webm: 'video/webm', mp4: 'video/mp4' };

function sizeText(size) {
  return size >= 1e6 ? `${(size / 1e6).toFixed(1)} MB` : `${Math.ceil(size / 1e3)} kB`;
}

export class Exporter {
  constructor(zoetra, worker, player) {
    this.zoetra = zoetra;
    this.worker = worker;
    this.player = player;
    // The export under way: its id, and the name and type it was started
    // under, which a later change of the fields does not touch.
    this.job = null;
    this.lastId = 0;
    this.url = null;
    this.formatsOffered = this.offerVideoFormats();
    $('export').addEventListener('click', () => this.start());
    $('export-cancel').addEventListener('click', () => {
      if (this.job) this.worker.postMessage({ kind: 'cancel', id: this.job.id });
    });
  }

  async offerVideoFormats() {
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
    const them = missing.length === 1 ? 'it' : 'them';
    $('export-video-note').textContent = missing.length === 0 ? '' :
      `Not offered: ${missing.join(' and ')}, as this browser has no encoder for ${them}; ` +
      `zoetra-view export writes ${them}.`;
  }

  // While an export runs its fields and button rest; Cancel stands beside.
  running(on) {
    $('export-fields').disabled = on;
    $('export').disabled = on;
    $('export-cancel').hidden = !on;
    $('export-progress').hidden = !on;
  }

  // A new animation: an export of the one before has nothing to do with it.
  opened() {
    if (this.job) this.worker.postMessage({ kind: 'cancel', id: this.job.id });
    this.job = null;
    this.running(false);
    $('export-download').hidden = true;
    $('export-status').textContent = '';
    const animation = this.player.animation;
    $('export-fps').placeholder = animation && animation.frames() > 0 ?
      animation.rateNumber(animation.fileRate()) : '';
  }

  async start() {
    const player = this.player;
    if (player.playable() === 0 || this.job) return;
    await this.formatsOffered;
    const format = $('export-format').value;
    this.lastId += 1;
    this.job = { id: this.lastId, format, name: this.zoetra.exportName(player.name, format),
                 type: types[format] };
    this.running(true);
    $('export-download').hidden = true;
    const progress = $('export-progress');
    progress.value = 0;
    $('export-status').textContent = 'Exporting...';
    this.worker.postMessage({
      kind: 'export',
      id: this.job.id,
      bytes: player.bytes.slice().buffer,
      format,
      fps: $('export-fps').value.trim(),
      scale: $('export-scale').value.trim(),
    });
  }

  progress(message) {
    if (!this.job || message.id !== this.job.id) return;
    const progress = $('export-progress');
    progress.max = Math.max(message.total, 1);
    progress.value = message.done;
  }

  ended(message) {
    const job = this.job;
    if (!job || message.id !== job.id) return;
    this.job = null;
    this.running(false);
    const status = $('export-status');
    if (message.cancelled) {
      status.textContent = 'Export cancelled.';
      return;
    }
    if (!message.ok) {
      // A field refused says so in zoetra-view's words; a failure on the way
      // says that it failed.
      status.textContent = message.refused ? message.error : `Export failed: ${message.error}`;
      return;
    }
    if (this.url) URL.revokeObjectURL(this.url);
    this.url = URL.createObjectURL(new Blob([message.file], { type: job.type }));
    const link = $('export-download');
    link.href = this.url;
    link.download = job.name;
    link.textContent = `Download ${job.name}`;
    link.hidden = false;
    const frames = `${message.frames} frame${message.frames === 1 ? '' : 's'}`;
    status.textContent = `${job.name}: ${frames}, ${sizeText(message.file.byteLength)}` +
      (message.complete ? '' : '; the file is damaged: the frames before its fault') +
      (message.note ? `\n${message.note}` : '');
  }

  // The worker stopped under the export.
  failed(reason) {
    if (this.job) this.ended({ id: this.job.id, ok: false, error: reason });
  }
}
