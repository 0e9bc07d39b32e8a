// Checks animations and runs the converter off the page's thread, so that the
// page stays responsive while a long file is walked or pictures convert.
importScripts('zoetra.js');

const ready = createZoetra();

function pictureSteps(count, pingPong) {
  // The key frame, a delta frame for each later picture (again backwards
  // with ping-pong) and the closing frame.
  const deltas = pingPong ? Math.max(2 * count - 2, 0) : Math.max(count - 1, 0);
  return deltas + 2;
}

onmessage = async (event) => {
  const zoetra = await ready;
  const job = event.data;
  if (job.kind === 'check') {
    const report = zoetra.checkAnimation(job.name, new Uint8Array(job.bytes));
    postMessage({ kind: 'report', id: job.id, verdict: report.verdict, info: report.info });
    return;
  }
  if (job.kind === 'make') {
    const reader = new FileReaderSync();
    const names = job.files.map((file) => file.name);
    const total = pictureSteps(names.length, job.pingPong);
    let done = 0;
    const result = zoetra.makeAnimation(
      names, job.pingPong, job.speed, job.dither,
      (index) => new Uint8Array(reader.readAsArrayBuffer(job.files[index])),
      (console) => postMessage({ kind: 'progress', console, done: done++, total }));
    const file = result.file ? result.file.buffer : null;
    postMessage({ kind: 'made', console: result.console, ok: result.ok, file },
                file ? [file] : []);
  }
};
