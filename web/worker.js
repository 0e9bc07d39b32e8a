// Checks animations, runs the converter and exports off the page's thread,
// so that the page stays responsive while a long file is walked, pictures
// convert or an animation is encoded.
importScripts('zoetra.js', 'mediabunny.js');

const ready = createZoetra();

function pictureSteps(count, pingPong) {
  // The key frame, a delta frame for each later picture (again backwards
  // with ping-pong) and the closing frame.
  const deltas = pingPong ? Math.max(2 * count - 2, 0) : Math.max(count - 1, 0);
  return deltas + 2;
}

// --- export -------------------------------------------------------------------

// Exports under way, by id: a Cancel sets `cancelled`, seen between frames.
const running = new Map();

// Lets the messages that came meanwhile (a Cancel) in.
const breathe = () => new Promise((resolve) => setTimeout(resolve, 0));

class Cancelled extends Error {}

// The quantizers of the videos' encoders. VP9's gives the quality (PSNR)
// of zoetra-view export's WebM at its default --quality, as measured on the
// demo's and the benchmark's scenes (docs/page.md); H.264's is not measured,
// as the browsers at hand offer no H.264 encoder.
const webmQuantizer = 56;
const mp4Quantizer = 20;

// What each video format is encoded with: WebCodecs' encoder, the
// container by the muxer.
const videoCodecs = {
  webm: { codec: 'vp09.00.40.08', track: 'vp9', mime: 'video/webm' },
  mp4: { codec: 'avc1.640033', track: 'avc', mime: 'video/mp4' },
};

// The frames of `job` through VideoEncoder into a WebM or MP4 file.
async function encodeVideo(job, format, fps, state, report) {
  const { Output, BufferTarget, WebMOutputFormat, Mp4OutputFormat, EncodedVideoPacketSource,
          EncodedPacket } = Mediabunny;
  const kind = videoCodecs[format];
  const width = job.width();
  const height = job.height();
  const config = { codec: kind.codec, width, height, framerate: fps, latencyMode: 'quality' };
  if (format === 'mp4') config.avc = { format: 'avc' };
  // A fixed quantizer keeps every frame near the same quality, as the
  // program's constant rate factor does, whatever the picture and the rate;
  // a high bit rate where not offered.
  const byQuantizer = { ...config, bitrateMode: 'quantizer' };
  const supported = await VideoEncoder.isConfigSupported(byQuantizer);
  const chosen = supported.supported ? byQuantizer :
    { ...config, bitrate: Math.round(width * height * Math.min(fps, 60) * 0.6) };
  if (!supported.supported && !(await VideoEncoder.isConfigSupported(chosen)).supported) {
    throw new Error(`this browser cannot encode ${format} at ${width} x ${height}`);
  }
  const output = new Output({
    format: format === 'webm' ? new WebMOutputFormat() : new Mp4OutputFormat({ fastStart: 'in-memory' }),
    target: new BufferTarget(),
  });
  const source = new EncodedVideoPacketSource(kind.track);
  output.addVideoTrack(source, { frameRate: fps });
  await output.start();
  let failure = null;
  let written = Promise.resolve();
  const encoder = new VideoEncoder({
    output: (chunk, meta) => {
      const packet = EncodedPacket.fromEncodedChunk(chunk);
      written = written.then(() => source.add(packet, meta));
    },
    error: (error) => { failure = error; },
  });
  encoder.configure(chosen);
  try {
    const options = supported.supported ? (format === 'webm' ? { vp9: { quantizer: webmQuantizer } } : { avc: { quantizer: mp4Quantizer } }) : {};
    while (job.step()) {
      const frame = new VideoFrame(job.rgba(), {
        format: 'RGBA', codedWidth: width, codedHeight: height,
        timestamp: Math.round(job.start() * 1e6), duration: Math.round(job.duration() * 1e6),
      });
      // A key frame now and then, so that a player can seek.
      encoder.encode(frame, { ...options, keyFrame: (job.done() - 1) % 250 === 0 });
      frame.close();
      while (encoder.encodeQueueSize > 2 && !failure) await new Promise((resolve) => setTimeout(resolve, 1));
      if (failure) throw failure;
      await report();
      if (state.cancelled) throw new Cancelled();
    }
    if (job.error()) throw new Error(job.error());
    await encoder.flush();
    await written;
    if (failure) throw failure;
    await output.finalize();
    return output.target.buffer;
  } catch (error) {
    if (encoder.state !== 'closed') encoder.close();
    await output.cancel().catch(() => {});
    throw error;
  } finally {
    if (encoder.state !== 'closed') encoder.close();
  }
}

// The encoders of WebP frames: workers of their own, each with an instance
// of the module, one for each processor the browser offers (at most 8); none
// where a worker cannot start workers, and then the frames are encoded here.
const encoderCount = typeof Worker === 'undefined' ? 0 :
  Math.min(Math.max(self.navigator.hardwareConcurrency || 1, 1), 8);
const encoders = {
  size: encoderCount,
  all: [],
  idle: [],
  onDone: () => {},
  onLost: () => {},
  start() {
    while (this.all.length < this.size) {
      const encoder = new Worker('encoder.js');
      encoder.onmessage = (event) => {
        this.idle.push(encoder);
        this.onDone(event.data);
      };
      // A worker that fails (short of memory, say) is left out; what it had
      // is encoded here.
      encoder.onerror = (event) => {
        event.preventDefault();
        this.all = this.all.filter((e) => e !== encoder);
        this.idle = this.idle.filter((e) => e !== encoder);
        this.size = this.all.length;
        this.onLost(encoder);
      };
      this.all.push(encoder);
      this.idle.push(encoder);
    }
  },
};

// Steps a WebP export through, its frames encoded by the encoders: each
// work the job hands out goes to an idle one, and each result comes back
// before the job needs it. Returns the file's bytes.
async function encodeWebpElsewhere(job, exportId, state, report) {
  const onWorker = new Map();  // work id -> the encoder doing it
  const lost = new Set();      // works whose encoder failed: done here when needed
  let wake = () => {};
  const dispatch = () => {
    while (encoders.idle.length > 0) {
      const work = job.webpWork();
      if (!work) return;
      const encoder = encoders.idle.pop();
      onWorker.set(work.id, encoder);
      encoder.postMessage({ exportId, work }, [work.shown.buffer, work.next.buffer]);
    }
  };
  encoders.onDone = ({ exportId: from, done }) => {
    if (from === exportId) {
      onWorker.delete(done.id);
      job.webpGiveBack(done);
    }
    dispatch();
    wake();
  };
  encoders.onLost = (encoder) => {
    for (const [id, on] of onWorker) if (on === encoder) lost.add(id);
    wake();
  };
  // Until the work the job needs next is back (or lost).
  const ready = async (finishing) => {
    for (;;) {
      dispatch();
      const id = job.webpAwaiting(finishing);
      if (id < 0 || lost.has(id) || encoders.size === 0) return;
      await new Promise((resolve) => { wake = resolve; });
    }
  };
  try {
    for (;;) {
      await ready(false);
      if (!job.step()) break;
      await report();
      if (state.cancelled) throw new Cancelled();
    }
    await ready(true);
    return job.finish();
  } finally {
    encoders.onDone = () => {};
    encoders.onLost = () => {};
  }
}

async function runExport(zoetra, message) {
  const state = { cancelled: false };
  running.set(message.id, state);
  const elsewhere = message.format === 'webp' && encoders.size > 1;
  if (elsewhere) encoders.start();
  const job = new zoetra.Export(new Uint8Array(message.bytes), message.format, message.fps,
                                message.scale, elsewhere ? encoders.size : 0);
  let sent = 0;
  const report = async (force = false) => {
    const now = performance.now();
    if (!force && now - sent < 50) return;
    sent = now;
    postMessage({ kind: 'export-progress', id: message.id, done: job.stepsDone(), total: job.steps() });
    await breathe();
  };
  try {
    if (job.refused()) {
      postMessage({ kind: 'exported', id: message.id, ok: false, refused: true, error: job.error() });
      return;
    }
    if (job.error()) throw new Error(job.error());
    let file;
    if (elsewhere) {
      const bytes = await encodeWebpElsewhere(job, message.id, state, report);
      if (!bytes) throw new Error(job.error() || 'the export failed');
      file = bytes.buffer;
    } else if (['gif', 'webp', 'flc', 'fli'].includes(message.format)) {
      while (job.step()) {
        await report();
        if (state.cancelled) throw new Cancelled();
      }
      const bytes = job.finish();
      if (!bytes) throw new Error(job.error() || 'the export failed');
      file = bytes.buffer;
    } else {
      file = await encodeVideo(job, message.format, job.frameRate(), state, report);
    }
    await report(true);
    postMessage({ kind: 'exported', id: message.id, ok: true, file, frames: job.frames(),
                  complete: job.complete(), note: job.note() }, [file]);
  } catch (error) {
    const cancelled = error instanceof Cancelled;
    postMessage({ kind: 'exported', id: message.id, ok: false, cancelled,
                  error: cancelled ? '' : String(error.message || error) });
  } finally {
    job.delete();
    running.delete(message.id);
  }
}

onmessage = async (event) => {
  const job = event.data;
  if (job.kind === 'cancel') {
    const state = running.get(job.id);
    if (state) state.cancelled = true;
    return;
  }
  const zoetra = await ready;
  if (job.kind === 'check') {
    const report = zoetra.checkAnimation(job.name, new Uint8Array(job.bytes));
    postMessage({ kind: 'report', id: job.id, verdict: report.verdict, info: report.info,
                  note: report.note });
    return;
  }
  if (job.kind === 'export') {
    await runExport(zoetra, job);
    return;
  }
  if (job.kind === 'make') {
    const reader = new FileReaderSync();
    const names = job.files.map((file) => file.name);
    const total = pictureSteps(names.length, job.options.pingPong);
    let done = 0;
    const result = zoetra.makeAnimation(
      names, job.options,
      (index) => new Uint8Array(reader.readAsArrayBuffer(job.files[index])),
      (console) => postMessage({ kind: 'progress', console, done: done++, total }));
    const file = result.file ? result.file.buffer : null;
    postMessage({ kind: 'made', console: result.console, message: result.message, ok: result.ok,
                  file }, file ? [file] : []);
  }
};
