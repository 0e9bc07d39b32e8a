// The web page's export of one animation, run under Node.js through the same
// module the page's worker steps through: milliseconds from the file's bytes
// to the exported file, and its size.
//
//   node bench/web_export.cjs build/web/zoetra.js FILE FORMAT [SCALE]
const path = require('node:path');
const fs = require('node:fs');

const [modulePath, file, format, scale = '1'] = process.argv.slice(2);
require(path.resolve(modulePath))().then((zoetra) => {
  const bytes = new Uint8Array(fs.readFileSync(file));
  const start = performance.now();
  const job = new zoetra.Export(bytes, format, '', scale, 0);
  if (job.error()) throw new Error(job.error());
  while (job.step()) { /* one frame a step, as the worker takes them */ }
  const out = job.finish();
  const ms = performance.now() - start;
  if (!out) throw new Error(job.error());
  console.log(`${ms.toFixed(0)} ${out.length}`);
  job.delete();
});
