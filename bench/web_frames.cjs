// What the web page's module costs on a long animation, run under Node.js:
// opening it, showing every frame in playing order, jumps as the slider makes
// them, and the check with the table of frames.
//
//   node bench/web_frames.cjs build/web/zoetra.js FILE
const path = require('node:path');
const fs = require('node:fs');

const [modulePath, file] = process.argv.slice(2);
require(path.resolve(modulePath))().then((zoetra) => {
  const bytes = new Uint8Array(fs.readFileSync(file));
  const time = (work) => {
    const start = performance.now();
    work();
    return performance.now() - start;
  };
  let animation;
  const open = time(() => { animation = new zoetra.Animation(bytes); });
  const frames = animation.frames();
  const inOrder = time(() => { for (let k = 0; k < frames; ++k) animation.show(k); }) / frames;
  const jumps = [0.9, 0.01, 0.5, 1, 0.002, 0.75].map((f) => Math.min(frames - 1, Math.floor(f * frames)));
  const jump = time(() => { for (const k of jumps) animation.show(k); }) / jumps.length;
  const check = time(() => zoetra.checkAnimation(path.basename(file), bytes));
  console.log(`${path.basename(file)}: ${frames} frames, ${(bytes.length / 1e6).toFixed(1)} MB`);
  console.log(`open ${open.toFixed(0)} ms, a frame in playing order ${inOrder.toFixed(2)} ms, ` +
              `a jump ${jump.toFixed(1)} ms, check and table ${check.toFixed(0)} ms`);
  animation.delete();
});
