// What the browser tests of the web page share: the system's Chromium,
// headless, loading the built page from a local server; files made and read
// here to put in and compare with; and the steps of a user on the page.
// Each test file is run as
//
//   node FILE.mjs WEB_DIR ZOETRA ZOETRA_VIEW DEMO_FRAMES
import { before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFileSync, spawnSync } from 'node:child_process';
import { EventEmitter, once } from 'node:events';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import zlib from 'node:zlib';

import { serveFolder } from '../../tools/serve_folder.mjs';

let puppeteer;
try {
  puppeteer = (await import('puppeteer-core')).default;
} catch {
  console.error('puppeteer-core is missing: tools/web-setup.sh installs it');
  process.exit(1);
}

const [webDir, zoetra, zoetraView, demoFrames] = process.argv.slice(2).map((p) => path.resolve(p));
const chromium = process.env.CHROMIUM || '/usr/bin/chromium';
const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'zoetra-web-'));
const downloads = path.join(scratch, 'downloads');

let server;
let browser;
let page;
let origin;

// How long any one step may take: long enough for a machine that runs many
// other tests at once, as ctest does; a step that takes longer has hung.
const patience = 120000;

// `promise`, or a failure naming `what` once `patience` has passed.
async function within(promise, what) {
  let timer;
  const late = new Promise((resolve, reject) => {
    timer = setTimeout(() => reject(new Error(`${what}: still waiting after ${patience / 1000} s`)), patience);
  });
  try {
    return await Promise.race([promise, late]);
  } finally {
    clearTimeout(timer);
  }
}

// --- pictures and files -------------------------------------------------------

// A 24-bit raw Targa picture, stored bottom-up; colour(x, y) gives [r, g, b].
function targa24(width, height, colour) {
  const bytes = Buffer.alloc(18 + width * height * 3);
  bytes[2] = 2;
  bytes.writeUInt16LE(width, 12);
  bytes.writeUInt16LE(height, 14);
  bytes[16] = 24;
  let at = 18;
  for (let y = height - 1; y >= 0; --y) {
    for (let x = 0; x < width; ++x) {
      const [r, g, b] = colour(x, y);
      bytes[at++] = b;
      bytes[at++] = g;
      bytes[at++] = r;
    }
  }
  return bytes;
}

// A 32-bit Targa picture with 8 alpha bits; colour(x, y) gives [r, g, b, a].
function targa32(width, height, colour) {
  const bytes = Buffer.alloc(18 + width * height * 4);
  bytes[2] = 2;
  bytes.writeUInt16LE(width, 12);
  bytes.writeUInt16LE(height, 14);
  bytes[16] = 32;
  bytes[17] = 8;
  let at = 18;
  for (let y = height - 1; y >= 0; --y) {
    for (let x = 0; x < width; ++x) {
      const [r, g, b, a] = colour(x, y);
      bytes.set([b, g, r, a], at);
      at += 4;
    }
  }
  return bytes;
}

// The converter's lines as the page words them: its choices named as the
// Make form labels them.
function pageWords(text) {
  return text.replaceAll('--sort=number', 'the order by number').replaceAll('with --fit', 'with Fit');
}

function folder(name) {
  const dir = path.join(scratch, name);
  fs.mkdirSync(dir, { recursive: true });
  return dir;
}

// The demo's pictures: a ball over a gradient, 640 x 480, 24-bit.
function demoPictures(name, count) {
  const dir = folder(name);
  execFileSync(demoFrames, [dir, String(count)], { stdio: 'ignore' });
  return dir;
}

// Runs zoetra in `dir` over every picture there (every Targa picture unless
// `pattern` says otherwise); returns its console and file.
function convert(dir, options, pattern = '*') {
  // Both streams into one, in the order written, as a terminal shows them.
  const run = spawnSync('/bin/sh', ['-c', 'exec "$0" "$@" 2>&1', zoetra, pattern, 'OUT', ...options],
    { cwd: dir });
  const out = path.join(dir, 'OUT.FLI');
  const file = fs.existsSync(out) ? fs.readFileSync(out) : null;
  fs.rmSync(out, { force: true });
  // The page's made file has no name for a closing line.
  // The warning repeated after the closing line goes with it.
  const shown = run.stdout.toString('latin1').replace(/\nWrote [^\n]*\n[^]*$/, '\n');
  return { console: shown, status: run.status, file };
}

function pictureFiles(dir) {
  return fs.readdirSync(dir).filter((n) => /\.(tga|png)$/i.test(n)).map((n) => path.join(dir, n));
}

// An 8-bit RGB, RGBA or palette PNG (zoetra-view's, or the page's export),
// a file or its bytes, decoded here on its own; the RGB triples, top row
// first.
function decodePng(file) {
  const bytes = Buffer.isBuffer(file) ? file : fs.readFileSync(file);
  let at = 8;
  let width = 0;
  let height = 0;
  let channels = 3;
  let palette = null;
  const data = [];
  while (at < bytes.length) {
    const length = bytes.readUInt32BE(at);
    const type = bytes.toString('latin1', at + 4, at + 8);
    const body = bytes.subarray(at + 8, at + 8 + length);
    if (type === 'IHDR') {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      channels = { 2: 3, 6: 4, 3: 1 }[body[9]];
      assert.deepEqual([body[8], body[12]], [8, 0], 'an 8-bit PNG, not interlaced');
      assert.ok(channels !== undefined, 'RGB, RGBA or a palette');
    } else if (type === 'PLTE') {
      palette = Buffer.from(body);
    } else if (type === 'IDAT') {
      data.push(body);
    }
    at += 12 + length;
  }
  const raw = zlib.inflateSync(Buffer.concat(data));
  const stride = width * channels;
  const pixels = Buffer.alloc(stride * height);
  for (let y = 0; y < height; ++y) {
    const filter = raw[y * (stride + 1)];
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let i = 0; i < stride; ++i) {
      const a = i >= channels ? pixels[y * stride + i - channels] : 0;
      const b = y > 0 ? pixels[(y - 1) * stride + i] : 0;
      const c = i >= channels && y > 0 ? pixels[(y - 1) * stride + i - channels] : 0;
      let predicted = 0;
      if (filter === 1) predicted = a;
      else if (filter === 2) predicted = b;
      else if (filter === 3) predicted = (a + b) >> 1;
      else if (filter === 4) {
        const p = a + b - c;
        const pa = Math.abs(p - a);
        const pb = Math.abs(p - b);
        const pc = Math.abs(p - c);
        predicted = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      pixels[y * stride + i] = (line[i] + predicted) & 0xff;
    }
  }
  const rgb = Buffer.alloc(width * height * 3);
  for (let p = 0; p < width * height; ++p) {
    if (channels === 1) palette.copy(rgb, p * 3, pixels[p] * 3, pixels[p] * 3 + 3);
    else pixels.copy(rgb, p * 3, p * channels, p * channels + 3);
  }
  return { width, height, rgb };
}

// An animated GIF or WebP decoded by Pillow: each frame's delay in
// milliseconds and its RGB pixels, as the browser would compose them.
const pillowScript = `
import hashlib, json, sys
from PIL import Image, ImageSequence
image = Image.open(sys.argv[1])
frames = []
for frame in ImageSequence.Iterator(image):
    rgb = frame.convert('RGB')
    frames.append({'duration': frame.info.get('duration'), 'size': list(rgb.size),
                   'rgb': hashlib.sha256(rgb.tobytes()).hexdigest()})
print(json.dumps({'loop': image.info.get('loop'), 'frames': frames}))
`;
function pillowFrames(file) {
  const run = spawnSync(process.env.PILLOW_PYTHON || '/usr/bin/python3', ['-c', pillowScript, file]);
  assert.equal(run.status, 0, run.stderr.toString());
  return JSON.parse(run.stdout.toString());
}

// zoetra-view export of `file` into `out`, with the page's fields as options;
// the file written. It runs while the test goes on, so that the page can
// export the same meanwhile.
function exportNatively(file, out, { fps = '', scale = 1, format = '' } = {}) {
  const args = ['export', file, out, '--scale', String(scale)];
  if (fps) args.push('--fps', fps);
  if (format) args.push('--format', format);
  return new Promise((resolve, reject) => {
    const run = spawn(zoetraView, args, { stdio: ['ignore', 'ignore', 'pipe'] });
    let err = '';
    run.stderr.on('data', (chunk) => { err += chunk; });
    run.on('error', reject);
    run.on('close', (status) => {
      if (status === 0) resolve(fs.readFileSync(out));
      else reject(new Error(`zoetra-view ${args.join(' ')}: status ${status}\n${err}`));
    });
  });
}

// Every frame of a GIF or a video as FFmpeg decodes it, 8-bit RGB, in the
// order shown.
function ffmpegFrames(file, width, height) {
  const run = spawnSync('ffmpeg', ['-v', 'error', '-i', file, '-fps_mode', 'passthrough',
                                   '-f', 'rawvideo', '-pix_fmt', 'rgb24', '-'],
                        { maxBuffer: 1 << 30 });
  assert.equal(run.status, 0, run.stderr.toString());
  const size = width * height * 3;
  const frames = [];
  for (let at = 0; at + size <= run.stdout.length; at += size) frames.push(run.stdout.subarray(at, at + size));
  return frames;
}

// The peak signal-to-noise ratio of `frames` against `expected`, over all
// of them, in dB.
function psnr(frames, expected) {
  assert.equal(frames.length, expected.length, 'as many frames');
  let squares = 0;
  let count = 0;
  frames.forEach((frame, k) => {
    for (let i = 0; i < frame.length; ++i) {
      const d = frame[i] - expected[k][i];
      squares += d * d;
    }
    count += frame.length;
  });
  return squares === 0 ? Infinity : 10 * Math.log10((255 * 255 * count) / squares);
}

function ffprobeDuration(file) {
  const run = spawnSync('ffprobe', ['-v', 'error', '-show_entries', 'format=duration', '-of', 'csv=p=0', file]);
  assert.equal(run.status, 0, run.stderr.toString());
  return Number(run.stdout.toString());
}

// extract's pictures of the animation, 8-bit RGB; once a file.
const extractedFrames = new Map();
function extracted(file) {
  if (!extractedFrames.has(file)) {
    const dir = `${file}.frames`;
    fs.rmSync(dir, { recursive: true, force: true });
    execFileSync(zoetraView, ['extract', file, dir], { stdio: 'ignore' });
    extractedFrames.set(file, fs.readdirSync(dir).sort().map((name) => decodePng(path.join(dir, name)).rgb));
  }
  return extractedFrames.get(file);
}

// --- the page -----------------------------------------------------------------

async function startServer() {
  const served = await serveFolder(webDir);
  server = served.server;
  return served.origin;
}

// Requests for anything but the page's own files; the page works offline.
const elsewhere = [];

// A new tab whose requests and errors are watched.
async function newPage() {
  const opened = await browser.newPage();
  opened.setDefaultTimeout(patience);
  opened.on('pageerror', (error) => { throw error; });
  opened.on('request', (request) => {
    const url = request.url();
    if (!url.startsWith(`${origin}/`) && !url.startsWith('blob:') && !url.startsWith('data:')) {
      elsewhere.push(url);
    }
  });
  return opened;
}

// Each download the browser ends, as it reports it: the name the page
// offered and the file it wrote, under a name of its own.
const downloadsEnded = new EventEmitter();

async function watchDownloads() {
  const session = await browser.target().createCDPSession();
  const offered = new Map();
  session.on('Browser.downloadWillBegin', ({ guid, suggestedFilename }) => offered.set(guid, suggestedFilename));
  session.on('Browser.downloadProgress', ({ guid, state }) => {
    if (state === 'inProgress') return;
    downloadsEnded.emit('ended', { name: offered.get(guid), file: path.join(downloads, guid), state });
  });
  await session.send('Browser.setDownloadBehavior',
                     { behavior: 'allowAndName', downloadPath: downloads, eventsEnabled: true });
}

async function openPage() {
  page = await newPage();
  await page.goto(`${origin}/index.html`);
  await page.waitForSelector('body[data-ready="true"]');
}

async function frameShown() {
  return Number(await page.$eval('#frame-number', (e) => e.textContent));
}

async function openAnimation(file) {
  // The page reads the file before it says anything, so a verdict on the
  // same name left from before must not pass for this one's.
  await page.$eval('#verdict', (e) => { e.textContent = ''; });
  const input = await page.$('#open-animation');
  await input.uploadFile(file);
  const name = path.basename(file);
  await page.waitForFunction((n) => {
    const text = document.getElementById('verdict').textContent;
    return text.startsWith(`${n}:`) && !text.endsWith('checking...');
  }, {}, name);
}

// Pauses and shows `frame` through the slider, as a user dragging it would.
async function goTo(frame) {
  await page.evaluate((k) => {
    const button = document.getElementById('play-pause');
    if (button.textContent === 'Pause') button.click();
    const slider = document.getElementById('frame-slider');
    slider.value = String(k);
    slider.dispatchEvent(new Event('input', { bubbles: true }));
  }, frame);
  assert.equal(await frameShown(), frame);
}

async function screenRgb() {
  const base64 = await page.$eval('#screen', (canvas) => {
    const { data } = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height);
    let text = '';
    for (let i = 0; i < data.length; i += 4) {
      text += String.fromCharCode(data[i], data[i + 1], data[i + 2]);
    }
    return btoa(text);
  });
  return Buffer.from(base64, 'base64');
}

// Makes an animation of `files` with the Make form's choices; returns the
// result line, the converter's lines, the check's verdict of what was made,
// the name field and the file offered (null when none is).
async function makeOnPage(files, { pingPong = false, dither = false, speed = '0', name = null, fit = false,
                                   background = '', order = 'name' }) {
  await page.evaluate((choices) => {
    document.getElementById('pingpong').checked = choices.pingPong;
    document.getElementById('dither').checked = choices.dither;
    document.getElementById('speed').value = choices.speed;
    document.getElementById('fit').checked = choices.fit;
    document.getElementById('use-background').checked = choices.background !== '';
    if (choices.background) document.getElementById('background').value = choices.background;
    document.getElementById('order').value = choices.order;
    document.getElementById('made').hidden = true;
    document.getElementById('picked').textContent = '';
    document.getElementById('verdict').textContent = '';
  }, { pingPong, dither, speed, fit, background, order });
  await (await page.$('#open-pictures')).uploadFile(...files);
  await page.waitForFunction((count) => document.getElementById('picked').textContent.startsWith(`${count} picture`) &&
                                        !document.getElementById('make').disabled, {}, files.length);
  if (name !== null) await page.$eval('#make-name', (e, n) => { e.value = n; }, name);
  const made = await page.$eval('#make-name', (e) => e.value);
  await page.click('#make');
  // Made, then checked and played: the check's verdict follows a made file.
  await page.waitForFunction(() => !document.getElementById('made').hidden &&
                                   document.getElementById('make-progress').hidden &&
                                   (document.getElementById('download').hidden ||
                                    /: (valid|invalid)/.test(document.getElementById('verdict').textContent)));
  const shown = await page.evaluate(() => {
    const download = document.getElementById('download');
    return { result: document.getElementById('made-result').textContent,
             console: document.getElementById('made-log').textContent,
             status: document.getElementById('make-status').textContent,
             verdict: document.getElementById('verdict').textContent, offered: !download.hidden,
             saveAs: download.download };
  });
  if (!shown.offered) return { ...shown, file: null, made };
  return { ...shown, file: await downloaded('#download', shown.saveAs), made };
}

// Clicks the link or button and returns the file the browser saves, once it
// says the download is complete; offered as `name`.
async function downloaded(selector, name) {
  const ended = within(once(downloadsEnded, 'ended'), `the download of ${name}`);
  await page.click(selector);
  const [download] = await ended;
  assert.equal(download.state, 'completed', `the download of ${name}`);
  assert.equal(download.name, name, 'the name the browser saves it under');
  const bytes = fs.readFileSync(download.file);
  fs.rmSync(download.file);
  return bytes;
}

// Registers the hooks that start the server, the browser and the main tab
// before the tests of the file that calls it, and clean up after them.
export function usePage() {
  before(async () => {
    origin = await startServer();
    const args = ['--headless', '--disable-gpu', '--no-first-run', '--disable-background-networking',
                  '--disable-component-update', '--disable-sync'];
    if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
    browser = await puppeteer.launch({
      executablePath: chromium,
      headless: true,
      args,
      userDataDir: path.join(scratch, 'chromium'),
      timeout: patience,
    });
    await watchDownloads();
    await openPage();
  });

  after(async () => {
    if (browser) await browser.close();
    if (server) server.kill();
    fs.rmSync(scratch, { recursive: true, force: true });
  });
}

// Where an element lies in the window, and whether it is shown at all.
async function box(on, selector) {
  return on.$eval(selector, (e) => {
    const r = e.getBoundingClientRect();
    return { top: r.top, bottom: r.bottom, left: r.left, right: r.right,
             shown: r.width > 0 && r.height > 0 && getComputedStyle(e).visibility !== 'hidden' };
  });
}

// Exports the animation on show with the fields given; returns the file and
// the name it is offered under.
// Without `offered`, no file comes, and only the status is returned.
async function exportOnPage(format, { fps = '', scale = 1 } = {}, offered = true) {
  await page.select('#export-format', format);
  await page.$eval('#export-fps', (e, v) => { e.value = v; }, fps);
  await page.$eval('#export-scale', (e, v) => { e.value = v; }, String(scale));
  await page.$eval('#export-download', (e) => { e.hidden = true; });
  await page.$eval('#export-status', (e) => { e.textContent = ''; });
  await page.click('#export');
  // Ended: its controls are back, and the status is no longer the one of
  // an export under way.
  await page.waitForFunction(() => !document.getElementById('export').disabled &&
                                   !/^(|Exporting\.\.\.)$/.test(document.getElementById('export-status').textContent),
                             { timeout: patience });
  const status = await page.$eval('#export-status', (e) => e.textContent);
  const shown = await page.$eval('#export-download', (e) => !e.hidden);
  assert.equal(shown, offered, status);
  if (!offered) return { status };
  const name = await page.$eval('#export-download', (e) => e.download);
  return { name, status, file: await downloaded('#export-download', name) };
}


// A fresh tab at `width` x `height` (a phone's when `mobile`) in `scheme`,
// with the page loaded; closed after `body`.
async function atSize({ width, height, mobile = false, scheme = 'light' }, body) {
  const fresh = await newPage();
  try {
    await fresh.setViewport({ width, height, isMobile: mobile, hasTouch: mobile });
    await fresh.emulateMediaFeatures([{ name: 'prefers-color-scheme', value: scheme }]);
    await fresh.goto(`${origin}/index.html`);
    await fresh.waitForSelector('body[data-ready="true"]');
    return await body(fresh);
  } finally {
    await fresh.close();
  }
}

async function openOn(on, file) {
  await (await on.$('#open-animation')).uploadFile(file);
  const name = path.basename(file);
  await on.waitForFunction((n) => document.getElementById('verdict').textContent.startsWith(`${n}:`) &&
                                  !/checking\.\.\.$/.test(document.getElementById('verdict').textContent), {}, name);
}

export {
  webDir,
  zoetra,
  zoetraView,
  demoFrames,
  scratch,
  patience,
  page,
  origin,
  within,
  targa24,
  targa32,
  pageWords,
  folder,
  demoPictures,
  convert,
  pictureFiles,
  decodePng,
  pillowFrames,
  exportNatively,
  ffmpegFrames,
  psnr,
  ffprobeDuration,
  extracted,
  elsewhere,
  newPage,
  frameShown,
  openAnimation,
  goTo,
  screenRgb,
  makeOnPage,
  downloaded,
  box,
  exportOnPage,
  atSize,
  openOn,
};
