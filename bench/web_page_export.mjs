// The web page's export in the system's Chromium, headless, against
// zoetra-view export of the same file, in alternating rounds: the time from
// the press of Export to the download offered, and the file's size. For a
// video it also gives the quality of each file against extract's pictures
// (PSNR over every frame, in dB), so that the two can be compared at the
// same quality.
//
//   node bench/web_page_export.mjs WEB_DIR ZOETRA_VIEW FILE FORMAT [ROUNDS [SCALE]] [-- ARGS]
//
// SCALE (1 unless given) is the page's field and --scale; ARGS go to
// zoetra-view export (--quality 34, say). Variants of the page run in the
// same rounds, each from a copy of WEB_DIR: with ZOETRA_BENCH_ONE_ENCODER=1
// one whose WebP frames are all encoded in its export's own worker; with
// ZOETRA_PAGE_QUANTIZER=Q the copies' encoder of FORMAT (webm or mp4) takes
// quantizer Q.
import { spawnSync } from 'node:child_process';
import { createRequire } from 'node:module';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import { serveFolder } from '../tools/serve_folder.mjs';

const require = createRequire(new URL('../tests/web/package.json', import.meta.url));
const puppeteer = require('puppeteer-core');

const argv = process.argv.slice(2);
const split = argv.indexOf('--');
const [webDir, zoetraView, file, format, roundsText = '5', scale = '1'] = split < 0 ? argv : argv.slice(0, split);
const nativeArgs = ['--scale', scale, ...(split < 0 ? [] : argv.slice(split + 1))];
const rounds = Number(roundsText);
const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'zoetra-bench-'));

function stats(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return { median: sorted[Math.floor((sorted.length - 1) / 2)], low: sorted[0], high: sorted.at(-1) };
}

function describe(values) {
  const { median, low, high } = stats(values);
  return `${median.toFixed(0)} ms (${low.toFixed(0)} to ${high.toFixed(0)})`;
}

// The PSNR of a video against extract's frames, over all of them.
function quality(video, frames, width, height) {
  const run = spawnSync('ffmpeg', ['-v', 'error', '-i', video, '-fps_mode', 'passthrough', '-f', 'rawvideo',
                                   '-pix_fmt', 'rgb24', '-'], { maxBuffer: 2 ** 31 - 1 });
  const size = width * height * 3;
  let squares = 0;
  let count = 0;
  for (let k = 0; (k + 1) * size <= run.stdout.length && k < frames.length; ++k) {
    const got = run.stdout.subarray(k * size, (k + 1) * size);
    for (let i = 0; i < size; ++i) {
      const d = got[i] - frames[k][i];
      squares += d * d;
    }
    count += size;
  }
  return 10 * Math.log10((255 * 255 * count) / squares);
}

// extract's pictures as raw RGB, one buffer a frame, the closing one left out.
function extracted() {
  const dir = path.join(scratch, 'frames');
  spawnSync(zoetraView, ['extract', file, dir]);
  return fs.readdirSync(dir).sort().slice(0, -1).map((name) => spawnSync('ffmpeg', [
    '-v', 'error', '-i', path.join(dir, name), '-f', 'rawvideo', '-pix_fmt', 'rgb24', '-'],
  { maxBuffer: 1 << 28 }).stdout);
}

// A copy of the page in `name`, its worker changed by `edits` ([pattern, text]).
function variant(name, edits) {
  const dir = path.join(scratch, 'pages', name);
  fs.cpSync(webDir, dir, { recursive: true });
  const worker = path.join(dir, 'worker.js');
  let text = fs.readFileSync(worker, 'utf8');
  for (const [pattern, replacement] of edits) {
    if (!pattern.test(text)) throw new Error(`worker.js has nothing like ${pattern}`);
    text = text.replace(pattern, replacement);
  }
  fs.writeFileSync(worker, text);
  return { name, path: `/${name}/index.html` };
}

const edits = [];
if (process.env.ZOETRA_PAGE_QUANTIZER) {
  const name = format === 'mp4' ? 'mp4Quantizer' : 'webmQuantizer';
  edits.push([new RegExp(`const ${name} = \\d+;`), `const ${name} = ${Number(process.env.ZOETRA_PAGE_QUANTIZER)};`]);
}
const variants = [variant('page', edits)];
if (process.env.ZOETRA_BENCH_ONE_ENCODER) {
  variants.push(variant('page, one instance', [...edits, [/const encoderCount = [^;]*;/, 'const encoderCount = 0;']]));
}

const { server, origin } = await serveFolder(path.join(scratch, 'pages'));
const args = ['--headless', '--disable-gpu', '--no-first-run', '--disable-background-networking'];
if (process.getuid() === 0) args.push('--no-sandbox');
const browser = await puppeteer.launch({ executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
                                         headless: true, args, userDataDir: path.join(scratch, 'chromium'),
                                         protocolTimeout: 1200000 });

async function openTab(v) {
  const tab = await browser.newPage();
  tab.setDefaultTimeout(1200000);
  await tab.goto(`${origin}${encodeURI(v.path)}`);
  await tab.waitForSelector('body[data-ready="true"]');
  await (await tab.$('#open-animation')).uploadFile(file);
  await tab.waitForFunction(() => /: valid/.test(document.getElementById('verdict').textContent));
  await tab.select('#export-format', format);
  await tab.$eval('#export-scale', (e, value) => { e.value = value; }, scale);
  return { ...v, tab, times: [], file: null };
}

// One export on the tab; its time, and its file on the last round.
async function exportOn(v, last) {
  // A tab in the background is slowed down: each takes its turn in front.
  await v.tab.bringToFront();
  const started = await v.tab.evaluate(() => {
    document.getElementById('export-download').hidden = true;
    document.getElementById('export').click();
    return performance.now();
  });
  await v.tab.waitForFunction(() => !document.getElementById('export-download').hidden ||
                                    /failed/.test(document.getElementById('export-status').textContent));
  v.times.push(await v.tab.evaluate(() => performance.now()) - started);
  if (!last) return;
  const base64 = await v.tab.$eval('#export-download', async (link) => {
    const bytes = new Uint8Array(await (await fetch(link.href)).arrayBuffer());
    let text = '';
    for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
    return btoa(text);
  });
  v.file = Buffer.from(base64, 'base64');
}

try {
  const tabs = [];
  for (const v of variants) tabs.push(await openTab(v));
  const nativeTimes = [];
  const nativeOut = path.join(scratch, `native.${format}`);
  for (let round = 0; round < rounds; ++round) {
    for (const v of tabs) await exportOn(v, round === rounds - 1);
    const start = process.hrtime.bigint();
    const run = spawnSync(zoetraView, ['export', file, nativeOut, ...nativeArgs]);
    nativeTimes.push(Number(process.hrtime.bigint() - start) / 1e6);
    if (run.status !== 0) throw new Error(run.stderr.toString());
  }
  const nativeSize = fs.statSync(nativeOut).size;
  const native = stats(nativeTimes).median;
  console.log(`${path.basename(file)} to ${format} at scale ${scale}, ${rounds} rounds, medians (ranges):`);
  console.log(`  zoetra-view ${describe(nativeTimes)}, ${nativeSize} bytes`);
  for (const v of tabs) {
    console.log(`  ${v.name} ${describe(v.times)}, ${(stats(v.times).median / native).toFixed(2)} times ` +
                `zoetra-view's; ${v.file.length} bytes, ${(v.file.length / nativeSize).toFixed(2)} times`);
  }
  if (format === 'webm' || format === 'mp4') {
    const frames = extracted();
    const [width, height] = await tabs[0].tab.$eval('#screen', (c) => [c.width, c.height]);
    const page = path.join(scratch, `page.${format}`);
    fs.writeFileSync(page, tabs[0].file);
    console.log(`  quality: page ${quality(page, frames, width, height).toFixed(2)} dB, ` +
                `zoetra-view ${quality(nativeOut, frames, width, height).toFixed(2)} dB`);
  }
} finally {
  await browser.close();
  server.kill();
  fs.rmSync(scratch, { recursive: true, force: true });
}
