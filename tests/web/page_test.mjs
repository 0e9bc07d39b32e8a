// The web page in a real browser (page_support.mjs): what it makes, plays,
// checks and exports, against what zoetra and zoetra-view give for the same
// files, and the page installed and offline.
//
//   node page_test.mjs WEB_DIR ZOETRA ZOETRA_VIEW DEMO_FRAMES
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import {
  webDir, zoetra, zoetraView, scratch, page, origin, targa24, targa32, pageWords, folder, demoPictures, convert,
  pictureFiles, decodePng, pillowFrames, exportNatively, ffmpegFrames, psnr, ffprobeDuration, extracted,
  elsewhere, newPage, frameShown, openAnimation, goTo, screenRgb, makeOnPage, downloaded, box, exportOnPage,
  usePage,
} from './page_support.mjs';

usePage();

test('made animations equal the converter\'s file and console, byte for byte', async (t) => {
  const demo = demoPictures('demo', 5);
  const small = folder('small');
  // Smaller than the canvas, so the picture of two frames before shows around
  // it; mixed case names, taken in the order of their capitals.
  const names = ['b1.tga', 'A2.TGA', 'a10.tga', 'B0.Tga'];
  names.forEach((name, k) => fs.writeFileSync(path.join(small, name),
    targa24(200 + 40 * k, 150 - 20 * k, (x, y) => [(x * 3 + k * 50) & 255, (y * 5) & 255, k * 60])));
  // A phone's photos and a picture with transparency, numbered without
  // padding: read only with Fit, composed over the background, and in the
  // order of their numbers only when asked.
  const large = folder('large');
  fs.writeFileSync(path.join(large, 'shot9.tga'), targa24(1100, 700, (x, y) => [x & 255, y & 255, (x ^ y) & 255]));
  fs.writeFileSync(path.join(large, 'shot10.tga'),
    targa32(300, 200, (x, y) => [250, (x * 2) & 255, 40, (x + y) % 3 === 0 ? 0 : (y * 5) & 255]));
  fs.writeFileSync(path.join(large, 'shot11.tga'), targa24(1280, 960, (x, y) => [(y * 3) & 255, 90, x & 255]));
  const unpadded = folder('unpadded');
  for (const k of [9, 10, 11]) {
    fs.writeFileSync(path.join(unpadded, `p${k}.tga`), targa24(64, 48, (x, y) => [k * 20, x * 4, y * 5]));
  }
  const cases = [
    // Named after the first picture without its number, or as typed in the
    // name field, as the converter names its output.
    { name: 'ping-pong and a speed', dir: demo, options: ['/pp', '/speed=5'], page: { pingPong: true, speed: '5' },
      made: 'FRAME.FLI', saveAs: 'FRAME.FLI' },
    { name: 'dithered', dir: demo, options: ['/dither'], page: { dither: true, name: 'walk.gif' },
      made: 'walk.gif', saveAs: 'WALK.FLI' },
    { name: 'pictures smaller than the canvas', dir: small, options: ['/pp'], page: { pingPong: true },
      made: 'A.FLI', saveAs: 'A.FLI' },
    { name: 'fit, a background and number order', dir: large,
      options: ['--fit', '--background=336699', '--sort=number'],
      page: { fit: true, background: '#336699', order: 'number' }, made: 'SHOT.FLI', saveAs: 'SHOT.FLI' },
    // The order warning names the page's choice.
    { name: 'numbers of different widths in name order', dir: unpadded, options: [], page: {},
      made: 'P.FLI', saveAs: 'P.FLI' },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const native = convert(c.dir, c.options);
      assert.equal(native.status, 0, native.console);
      const made = await makeOnPage(pictureFiles(c.dir), c.page);
      assert.ok(made.file, 'a download is offered');
      assert.ok(made.file.equals(native.file), 'the same file');
      assert.equal(made.console, pageWords(native.console));
      assert.equal(made.made, c.made, 'the name field');
      assert.equal(made.saveAs, c.saveAs, 'the download\'s name');
      // The result leads: name, frames and size, read out once.
      const frames = made.verdict.match(/: valid, (\d+) frames$/)[1];
      assert.equal(made.verdict, `${c.saveAs}: valid, ${frames} frames`);
      assert.match(made.result, new RegExp(`^${c.saveAs.replace('.', '\\.')}: ${frames} frames, (\\d+ kB|\\d+\\.\\d MB)$`));
      assert.equal(made.status, `Made ${made.result}.`);
    });
  }
});

test('made animations from PNG pictures of every kind equal the converter\'s', async (t) => {
  // PNG pictures of each kind, by Pillow and ImageMagick.
  const dir = folder('png-kinds');
  const script = path.join(path.dirname(new URL(import.meta.url).pathname), '..', 'data', 'scripts',
    'png_kinds.py');
  const python = fs.existsSync('/usr/bin/python3') ? '/usr/bin/python3' : 'python3';
  const listed = spawnSync(python, [script, dir]);
  if (listed.status !== 0) {
    t.skip('needs Pillow and ImageMagick');
    return;
  }
  for (const line of listed.stdout.toString().trim().split('\n')) {
    const [kind, dithers] = line.split(' ');
    await t.test(kind, async () => {
      const pictures = path.join(dir, kind, 'png');
      const options = dithers === '1' ? ['/dither'] : [];
      const native = convert(pictures, options, '*.png');
      assert.equal(native.status, 0, native.console);
      const made = await makeOnPage(pictureFiles(pictures), { dither: dithers === '1' });
      assert.ok(made.file, made.verdict);
      assert.ok(made.file.equals(native.file), 'the same file');
    });
  }
});

test('the converter\'s failures show its messages and offer no file', async (t) => {
  const dir = demoPictures('failing', 3);
  const cut = path.join(dir, 'FRAME01.TGA');
  fs.writeFileSync(cut, fs.readFileSync(cut).subarray(0, 5000));
  const large = path.join(scratch, 'large');
  const cases = [
    { name: 'a picture cut short', dir, options: [], page: {} },
    { name: 'a speed out of range', dir, options: ['/speed=201'], page: { speed: '201' } },
    // The way out names the page's choice.
    { name: 'photos without Fit', dir: large, options: ['--sort=number'], page: { order: 'number' } },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const native = convert(c.dir, c.options);
      assert.equal(native.status, 1);
      const made = await makeOnPage(pictureFiles(c.dir), c.page);
      const expected = pageWords(native.console);
      assert.equal(made.console, expected);
      assert.equal(made.file, null);
      // The message the run ended with leads, and is what is read out.
      assert.ok(made.result.length > 0 && expected.endsWith(made.result), made.result);
      assert.equal(made.status, made.result);
    });
  }
});

test('the player shows extract\'s pictures, check\'s verdict and info\'s table', async () => {
  const dir = demoPictures('play', 8);
  execFileSync(zoetra, ['frame*', 'MOVIE', '/speed=4'], { cwd: dir, stdio: 'ignore' });
  const movie = path.join(dir, 'MOVIE.FLI');
  const frames = path.join(dir, 'frames');
  execFileSync(zoetraView, ['extract', movie, frames], { stdio: 'ignore' });
  await openAnimation(movie);
  const check = spawnSync(zoetraView, ['check', 'MOVIE.FLI'], { cwd: dir }).stdout.toString();
  const info = spawnSync(zoetraView, ['info', 'MOVIE.FLI'], { cwd: dir }).stdout.toString();
  assert.equal(await page.$eval('#verdict', (e) => e.textContent), check.trimEnd());
  assert.equal(await page.$eval('#info', (e) => e.textContent), info);
  assert.equal(await page.$eval('#frame-slider', (e) => e.max), '8');
  for (const frame of [0, 4, 8]) {
    await goTo(frame);
    const expected = decodePng(path.join(frames, `frame000${frame}.png`));
    assert.ok((await screenRgb()).equals(expected.rgb), `frame ${frame}`);
  }
  const size = await page.$eval('#screen', (c) => [c.width, c.height, getComputedStyle(c).imageRendering]);
  assert.deepEqual(size, [640, 480, 'pixelated']);

  // The shown frame saved as PNG is extract's file of it, byte for byte.
  await goTo(4);
  const saved = await downloaded('#export-png', 'MOVIE-frame0004.png');
  assert.ok(saved.equals(fs.readFileSync(path.join(frames, 'frame0004.png'))), 'extract\'s bytes');
});

test('keys move the frame as the player\'s keys do', async () => {
  await page.focus('#screen');
  // From frame 6 of 0..8, paused.
  await goTo(6);
  await page.focus('#screen');
  const steps = [
    { keys: ['ArrowRight'], frame: 7 },
    { keys: ['ArrowRight', 'ArrowRight'], frame: 1 },  // past the closing frame: frame 1
    { keys: ['ArrowLeft'], frame: 0 },
    { keys: ['ArrowLeft'], frame: 8 },  // back from the key frame: the last frame
    { keys: ['.', '.', ','], frame: 1 },
    { keys: ['Home'], frame: 0 },
  ];
  for (const s of steps) {
    for (const key of s.keys) await page.keyboard.press(key);
    assert.equal(await frameShown(), s.frame, s.keys.join(' '));
  }
  assert.equal(await page.$eval('#rate', (e) => e.textContent), '250 frames a second');
  await page.keyboard.press('+');
  assert.equal(await page.$eval('#rate', (e) => e.textContent), '500 frames a second');
  await page.keyboard.press('-');
  await page.keyboard.press('-');
  assert.equal(await page.$eval('#rate', (e) => e.textContent), '125 frames a second');
  // Space plays: the frame moves on by itself, then stops again.
  await page.keyboard.press('Space');
  await page.waitForFunction(() => document.getElementById('frame-number').textContent !== '0');
  await page.keyboard.press('Space');
  const stopped = await frameShown();
  // Ten of the page's frames later, at 125 frames a second, playing would
  // have moved it on.
  await page.evaluate(() => new Promise((resolve) => {
    let left = 10;
    const next = () => (--left === 0 ? resolve() : requestAnimationFrame(next));
    requestAnimationFrame(next);
  }));
  assert.equal(await frameShown(), stopped);
});

test('a damaged file shows check\'s message and plays the frames before the fault', async () => {
  const dir = path.join(scratch, 'play');
  const movie = fs.readFileSync(path.join(dir, 'MOVIE.FLI'));
  const frames = path.join(dir, 'frames');
  // Cut inside frame 4: frames 0 to 3 still decode.
  const info = spawnSync(zoetraView, ['info', 'MOVIE.FLI'], { cwd: dir }).stdout.toString();
  const offset = Number(info.split('\n').find((l) => /^\s+4\s/.test(l)).trim().split(/\s+/)[1]);
  fs.writeFileSync(path.join(dir, 'CUT.FLI'), movie.subarray(0, offset + 40));
  const check = spawnSync(zoetraView, ['check', 'CUT.FLI'], { cwd: dir });
  assert.equal(check.status, 1);
  await openAnimation(path.join(dir, 'CUT.FLI'));
  assert.equal(await page.$eval('#verdict', (e) => e.textContent), check.stdout.toString().trimEnd());
  assert.equal(await page.$eval('#frame-slider', (e) => e.max), '3');
  await goTo(3);
  assert.ok((await screenRgb()).equals(decodePng(path.join(frames, 'frame0003.png')).rgb));
  await page.focus('#screen');
  await page.keyboard.press('ArrowRight');
  assert.equal(await frameShown(), 0, 'after the last good frame, the key frame again');
});

test('every control is labelled and nothing is fetched from elsewhere', async () => {
  const unlabelled = await page.$$eval('input, select, button, canvas', (elements) =>
    elements.filter((e) => !(e.labels && e.labels.length > 0) && !e.getAttribute('aria-label') &&
                           !e.textContent.trim()).map((e) => e.id || e.outerHTML));
  assert.deepEqual(unlabelled, []);
  assert.deepEqual(elsewhere, []);
});

test('files dropped on the page open as picked ones do', async (t) => {
  const dir = path.join(scratch, 'play');
  // Dropped files, made in the page from the bytes given.
  const drop = (files) => page.evaluate((list) => {
    const transfer = new DataTransfer();
    for (const { name, base64 } of list) {
      const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
      transfer.items.add(new File([bytes], name));
    }
    document.body.dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true }));
  }, files.map((file) => ({ name: path.basename(file), base64: fs.readFileSync(file).toString('base64') })));

  await t.test('an animation', async () => {
    // CUT.FLI is open already: only a new verdict tells that the drop opened it.
    await page.$eval('#verdict', (e) => { e.textContent = ''; });
    await drop([path.join(dir, 'CUT.FLI')]);
    await page.waitForFunction(() => /^CUT\.FLI: invalid/.test(document.getElementById('verdict').textContent));
    assert.equal(await page.$eval('#frame-slider', (e) => e.max), '3');
  });
  await t.test('pictures, with other files left out', async () => {
    const pictures = pictureFiles(dir).slice(0, 3);
    await drop([...pictures, path.join(dir, 'MOVIE.FLI')]);
    assert.equal(await page.$eval('#picked', (e) => e.textContent), '3 pictures picked.');
    assert.equal(await page.$eval('#make', (e) => e.disabled), false);
  });
});

test('the first screen says what to do, on a phone and on a desktop', async (t) => {
  for (const [width, height, mobile] of [[390, 844, true], [1280, 800, false]]) {
    await t.test(`${width} x ${height}`, async () => {
      const fresh = await newPage();
      try {
        await fresh.setViewport({ width, height, isMobile: mobile, hasTouch: mobile });
        await fresh.goto(`${origin}/index.html`);
        await fresh.waitForSelector('body[data-ready="true"]');
        // The two pickers and the drop zone, whole on the first screen;
        // nothing that would act on no animation is shown.
        for (const selector of ['label[for="open-animation"]', 'label[for="open-pictures"]', '#welcome']) {
          const b = await box(fresh, selector);
          assert.ok(b.shown && b.top >= 0 && b.bottom <= height && b.right <= width, `${selector} ${JSON.stringify(b)}`);
        }
        assert.deepEqual(await fresh.$$eval('#play-pause, #frame-slider, #screen, #export-png, #export',
                                             (list) => list.map((e) => e.getClientRects().length)), [0, 0, 0, 0, 0]);
        assert.match(await fresh.$eval('#welcome', (e) => e.textContent), /Drop an animation here/);
        assert.match(await fresh.$eval('#picked', (e) => e.textContent), /No pictures picked/);
        assert.equal(await fresh.$eval('#make', (e) => e.disabled), true);

        // Once open: the player and its Play/Pause fit the first screen too,
        // and the page is never wider than the window; the table scrolls in
        // its own box.
        await (await fresh.$('#open-animation')).uploadFile(path.join(scratch, 'play', 'MOVIE.FLI'));
        await fresh.waitForFunction(() => /frames$/.test(document.getElementById('verdict').textContent));
        await fresh.$eval('details', (e) => { e.open = true; });
        for (const selector of ['#screen', '#play-pause', '#frame-slider']) {
          const b = await box(fresh, selector);
          assert.ok(b.shown && b.top >= 0 && b.bottom <= height && b.right <= width, `${selector} ${JSON.stringify(b)}`);
        }
        assert.equal(await fresh.$eval('#play-pause', (e) => e.textContent), 'Pause', 'a press pauses');
        const widths = await fresh.evaluate(() => {
          const info = document.getElementById('info');
          return { page: document.documentElement.scrollWidth, info: info.getBoundingClientRect().right,
                   inside: info.scrollWidth };
        });
        assert.ok(widths.page <= width && widths.info <= width, JSON.stringify(widths));
      } finally {
        await fresh.close();
      }
    });
  }
});

test('one frame numbering: from 0, with the count, as the player\'s title, info and extract give it', async () => {
  const dir = path.join(scratch, 'play');
  await openAnimation(path.join(dir, 'MOVIE.FLI'));
  const info = spawnSync(zoetraView, ['info', 'MOVIE.FLI'], { cwd: dir }).stdout.toString();
  const count = Number(info.match(/^frames\s+(\d+)/m)[1]);
  const lastRow = Number(info.trimEnd().split('\n').at(-1).trim().split(/\s+/)[0]);
  assert.equal(lastRow, count - 1, 'info\'s table');
  await goTo(4);
  const readout = await page.$eval('.frame-readout', (e) => e.textContent.replace(/\s+/g, ' ').trim());
  // The words of the player's title, " - frame K of N".
  assert.equal(readout, `frame 4 of ${count}`);
  assert.equal(await page.$eval('#frame-slider', (e) => [e.min, e.max].join()), `0,${count - 1}`);
  assert.ok(fs.existsSync(path.join(dir, 'frames', 'frame0004.png')), 'extract\'s name for it');
});

test('a tap on the picture plays and pauses, a swipe steps a frame', async () => {
  await openAnimation(path.join(scratch, 'play', 'MOVIE.FLI'));
  await goTo(3);
  await page.$eval('#screen', (e) => e.scrollIntoView());
  const b = await box(page, '#screen');
  const x = (b.left + b.right) / 2;
  const y = (b.top + b.bottom) / 2;
  const swipe = async (dx) => {
    await page.mouse.move(x, y);
    await page.mouse.down();
    await page.mouse.move(x + dx / 2, y);
    await page.mouse.move(x + dx, y);
    await page.mouse.up();
  };
  await swipe(-120);
  assert.equal(await frameShown(), 4, 'to the left: the next frame');
  await swipe(120);
  await swipe(120);
  assert.equal(await frameShown(), 2, 'to the right: the frame before');
  await page.mouse.click(x, y);
  assert.equal(await page.$eval('#play-pause', (e) => e.textContent), 'Pause', 'playing');
  await page.mouse.click(x, y);
  assert.equal(await page.$eval('#play-pause', (e) => e.textContent), 'Play', 'paused');
});

test('WebP exports are zoetra-view export\'s file, with its frames and delays', async (t) => {
  const dir = demoPictures('export-webp', 6);
  execFileSync(zoetra, ['frame*', 'SHOW', '/speed=67', '/pp'], { cwd: dir, stdio: 'ignore' });
  const cases = [
    { name: 'an opened file, at its own speed', open: 'file', fields: {}, saveAs: 'SHOW.webp' },
    { name: 'at 12.5 frames a second, scale 2', fields: { fps: '12.5', scale: 2 }, saveAs: 'SHOW.webp' },
    // Made in the page from the same pictures: the same file, named after them.
    { name: 'a made animation', open: 'made', fields: {}, saveAs: 'FRAME.webp' },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      if (c.open === 'file') await openAnimation(path.join(dir, 'SHOW.FLI'));
      if (c.open === 'made') {
        const made = await makeOnPage(pictureFiles(dir), { pingPong: true, speed: '67' });
        assert.ok(made.file.equals(fs.readFileSync(path.join(dir, 'SHOW.FLI'))));
      }
      const [made, native] = await Promise.all([
        exportOnPage('webp', c.fields),
        exportNatively(path.join(dir, 'SHOW.FLI'), path.join(dir, 'native.webp'), c.fields),
      ]);
      // Its frames encoded by the page's encoders side by side, as the
      // program's threads do: the same file.
      assert.ok(made.file.equals(native), `page ${made.file.length} bytes, zoetra-view ${native.length}`);
      if (await page.evaluate(() => navigator.hardwareConcurrency) > 1) {
        const encoders = page.workers().filter((w) => w.url().endsWith('/encoder.js'));
        assert.ok(encoders.length >= 2, `${encoders.length} encoders`);
      }
      assert.equal(made.name, c.saveAs);
      const ours = path.join(dir, 'page.webp');
      fs.writeFileSync(ours, made.file);
      const expected = pillowFrames(path.join(dir, 'native.webp'));
      const got = pillowFrames(ours);
      assert.equal(got.loop, 0, 'plays on and on');
      assert.equal(got.frames.length, 10, 'the key frame to the one before the closing frame');
      assert.deepEqual(got.frames[0].size, [640 * (c.fields.scale || 1), 480 * (c.fields.scale || 1)]);
      assert.deepEqual(got, expected);
      assert.match(made.status, new RegExp(`^${c.saveAs.replace('.', '\\.')}: 10 frames, `));
    });
  }
});

test('an export can be cancelled while it runs, and shows its progress', async () => {
  await openAnimation(path.join(scratch, 'export-webp', 'SHOW.FLI'));
  await page.select('#export-format', 'webp');
  await page.$eval('#export-scale', (e) => { e.value = '8'; });
  await page.$eval('#export-fps', (e) => { e.value = ''; });
  await page.click('#export');
  await page.waitForFunction(() => document.getElementById('export-progress').value >= 1 &&
                                   !document.getElementById('export-progress').hidden);
  assert.equal(await page.$eval('#export-progress', (e) => e.max), 10);
  await page.click('#export-cancel');
  await page.waitForFunction(() => document.getElementById('export-status').textContent === 'Export cancelled.');
  assert.equal(await page.$eval('#export-download', (e) => e.hidden), true);
  assert.equal(await page.$eval('#export', (e) => e.disabled), false);
  await page.$eval('#export-scale', (e) => { e.value = '1'; });
});

test('GIF exports are zoetra-view export\'s file, byte for byte', async (t) => {
  const many = demoPictures('export-gif', 6);
  execFileSync(zoetra, ['frame*', 'BALL', '/speed=67', '/pp'], { cwd: many, stdio: 'ignore' });
  // Four flat colours moving: a palette that holds them exactly.
  const few = folder('export-gif-few');
  for (let k = 0; k < 5; ++k) {
    fs.writeFileSync(path.join(few, `blocks${k}.tga`), targa24(640, 480, (x, y) =>
      ((x + 40 * k) >> 6) % 2 ? [200, 30, 30] : (y >> 5) % 2 ? [20, 20, 160] : [k * 50, 240, 10]));
  }
  execFileSync(zoetra, ['blocks*', 'BLOCKS', '/speed=30'], { cwd: few, stdio: 'ignore' });
  const cases = [
    { name: 'more than 256 colours', file: path.join(many, 'BALL.FLI'), fields: {} },
    { name: 'at 12 frames a second, scale 2', file: path.join(many, 'BALL.FLI'), fields: { fps: '12', scale: 2 } },
    { name: 'few colours, exactly', file: path.join(few, 'BLOCKS.FLI'), fields: {}, exact: true },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      await openAnimation(c.file);
      const [made, native] = await Promise.all([exportOnPage('gif', c.fields),
                                                exportNatively(c.file, `${c.file}.native.gif`, c.fields)]);
      assert.equal(made.name, `${path.basename(c.file, '.FLI')}.gif`);
      const ours = `${c.file}.page.gif`;
      fs.writeFileSync(ours, made.file);
      assert.ok(made.file.equals(native), `page ${made.file.length} bytes, zoetra-view ${native.length}`);
      const scale = c.fields.scale || 1;
      const frames = ffmpegFrames(ours, 640 * scale, 480 * scale);
      const expected = extracted(c.file).slice(0, -1);  // the closing frame is not exported
      assert.equal(frames.length, expected.length);
      if (scale === 1) {
        const page = psnr(frames, expected);
        t.diagnostic(`${c.name}: ${page.toFixed(2)} dB, ${made.file.length} bytes`);
        assert.ok(c.exact ? page === Infinity : page >= 30, `${page.toFixed(2)} dB`);
      }
      assert.equal(made.file.includes(Buffer.from('NETSCAPE2.0')), true, 'loops');
    });
  }
});

test('video exports hold extract\'s pictures at 38 dB or more, as long as zoetra-view export\'s', async (t) => {
  const offered = await page.$$eval('#export-format option', (options) => options.map((o) => o.value));
  const videos = ['webm', 'mp4'].filter((format) => offered.includes(format));
  assert.ok(videos.includes('webm'), 'this Chromium encodes VP9');
  const file = path.join(scratch, 'export-gif', 'BALL.FLI');
  const expected = extracted(file).slice(0, -1);  // the closing frame is not exported
  await openAnimation(file);
  for (const format of videos) {
    await t.test(format, async () => {
      const native = `${file}.native.${format}`;
      const [made] = await Promise.all([exportOnPage(format), exportNatively(file, native)]);
      assert.equal(made.name, `BALL.${format}`);
      const ours = `${file}.page.${format}`;
      fs.writeFileSync(ours, made.file);
      const frames = ffmpegFrames(ours, 640, 480);
      const quality = psnr(frames, expected);
      const [length, nativeLength] = [ffprobeDuration(ours), ffprobeDuration(native)];
      t.diagnostic(`${format}: ${quality.toFixed(2)} dB, ${made.file.length} bytes ` +
                   `(zoetra-view ${fs.statSync(native).size}), ${length} s`);
      assert.ok(quality >= 38, `${quality.toFixed(2)} dB`);
      // To the millisecond the container keeps.
      assert.ok(Math.abs(length - nativeLength) <= 0.0015, `${length} s against ${nativeLength} s`);
    });
  }
});

// An FLI or FLC file of COPY frames, each with a COLOR_256 or COLOR_64
// palette, and the ring frame back to the first: the family's public
// layout, built here as no program on this machine writes it.
function familyFile(fli, width, height, pictures) {
  const chunk = (type, data) => {
    const head = Buffer.alloc(6);
    head.writeUInt32LE(data.length + 6, 0);
    head.writeUInt16LE(type, 4);
    return Buffer.concat([head, data]);
  };
  const frame = (chunks) => {
    const head = Buffer.alloc(16);
    const body = Buffer.concat(chunks);
    head.writeUInt32LE(body.length + 16, 0);
    head.writeUInt16LE(0xf1fa, 4);
    head.writeUInt16LE(chunks.length, 6);
    return Buffer.concat([head, body]);
  };
  const palette = (k) => {
    const data = Buffer.alloc(4 + 768);
    data.writeUInt16LE(1, 0);  // one packet: from colour 0, 256 colours
    for (let i = 0; i < 768; ++i) data[4 + i] = ((i * 37 + k * 11) & 0xff) >> (fli ? 2 : 0);
    return chunk(fli ? 11 : 4, data);
  };
  const frames = pictures.map((p, k) => frame([palette(k), chunk(16, p)]));
  frames.push(frame([palette(0), chunk(16, pictures[0])]));
  const header = Buffer.alloc(128);
  header.writeUInt16LE(fli ? 0xaf11 : 0xaf12, 4);
  header.writeUInt16LE(pictures.length, 6);
  header.writeUInt16LE(width, 8);
  header.writeUInt16LE(height, 10);
  header.writeUInt16LE(8, 12);
  if (fli) header.writeUInt16LE(5, 16); else header.writeUInt32LE(40, 16);
  const file = Buffer.concat([header, ...frames]);
  file.writeUInt32LE(file.length, 0);
  return file;
}

test('FLI and FLC files play at their own size with check\'s verdict and info\'s table', async (t) => {
  for (const [name, fli, width, height] of [['A.FLI', true, 320, 200], ['B.FLC', false, 35, 17]]) {
    await t.test(name, async () => {
      const dir = folder(`family-${name}`);
      const pictures = [0, 1, 2].map((k) => {
        const p = Buffer.alloc(width * height);
        for (let i = 0; i < p.length; ++i) p[i] = (i * (k + 3) + k * 40) & 0xff;
        return p;
      });
      const file = path.join(dir, name);
      fs.writeFileSync(file, familyFile(fli, width, height, pictures));
      const frames = path.join(dir, 'frames');
      execFileSync(zoetraView, ['extract', file, frames], { stdio: 'ignore' });
      await openAnimation(file);
      const check = spawnSync(zoetraView, ['check', name], { cwd: dir }).stdout.toString();
      const info = spawnSync(zoetraView, ['info', name], { cwd: dir }).stdout.toString();
      assert.equal(await page.$eval('#verdict', (e) => e.textContent), check.trimEnd());
      assert.match(check, /: valid, 4 frames\n$/);
      assert.equal(await page.$eval('#info', (e) => e.textContent), info);
      assert.deepEqual(await page.$eval('#screen', (c) => [c.width, c.height]), [width, height]);
      for (const frame of [0, 1, 3]) {
        await goTo(frame);
        const expected = decodePng(path.join(frames, `frame000${frame}.png`));
        assert.deepEqual([expected.width, expected.height], [width, height]);
        assert.ok((await screenRgb()).equals(expected.rgb), `frame ${frame}`);
      }
      // A palette frame saved as PNG is extract's file of it too.
      const saved = await downloaded('#export-png', `${name.replace(/\..*$/, '')}-frame0003.png`);
      assert.ok(saved.equals(fs.readFileSync(path.join(frames, 'frame0003.png'))), 'extract\'s bytes');
    });
  }
});

test('FLI and FLC files export at their own size, as zoetra-view exports them', async (t) => {
  for (const [name, width, height] of [['A.FLI', 320, 200], ['B.FLC', 35, 17]]) {
    await t.test(name, async () => {
      const file = path.join(scratch, `family-${name}`, name);
      await openAnimation(file);
      const stem = path.basename(name, path.extname(name));
      const [webp] = await Promise.all([exportOnPage('webp', { scale: 2 }),
                                        exportNatively(file, `${file}.native.webp`, { scale: 2 })]);
      assert.equal(webp.name, `${stem}.webp`);
      fs.writeFileSync(`${file}.page.webp`, webp.file);
      const got = pillowFrames(`${file}.page.webp`);
      assert.deepEqual(got.frames[0].size, [2 * width, 2 * height]);
      assert.deepEqual(got, pillowFrames(`${file}.native.webp`));
      const [gif, native] = await Promise.all([exportOnPage('gif'), exportNatively(file, `${file}.native.gif`)]);
      fs.writeFileSync(`${file}.page.gif`, gif.file);
      assert.ok(gif.file.equals(native), `page ${gif.file.length} bytes, zoetra-view ${native.length}`);
      const expected = extracted(file).slice(0, -1);
      const page = psnr(ffmpegFrames(`${file}.page.gif`, width, height), expected);
      assert.ok(page >= 30, `${page} dB`);
    });
  }
});

test('FLC and FLI exports are zoetra-view export\'s file, byte for byte', async (t) => {
  const cases = [
    // More than 256 colours: one palette for the clip.
    { file: path.join(scratch, 'export-gif', 'BALL.FLI'), format: 'flc', width: 640, height: 480 },
    { file: path.join(scratch, 'export-gif', 'BALL.FLI'), format: 'fli', width: 320, height: 200 },
    // An FLC keeps its own indices and palettes, here at scale 2.
    { file: path.join(scratch, 'family-B.FLC', 'B.FLC'), format: 'flc', width: 70, height: 34, scale: 2 },
  ];
  for (const c of cases) {
    await t.test(`${path.basename(c.file)} as ${c.format}`, async () => {
      await openAnimation(c.file);
      const fields = { scale: c.scale || 1 };
      const native = `${c.file}.native.${c.format}`;
      const [made, bytes] = await Promise.all([exportOnPage(c.format, fields),
                                               exportNatively(c.file, native, { ...fields, format: c.format })]);
      assert.equal(made.name, `${path.basename(c.file, path.extname(c.file))}.${c.format}`);
      assert.ok(made.file.equals(bytes), `page ${made.file.length} bytes, zoetra-view ${bytes.length}`);
      const ours = `${c.file}.page.${c.format}`;
      fs.writeFileSync(ours, made.file);
      // The frames held and the ring frame, which shows the first again.
      const frames = ffmpegFrames(ours, c.width, c.height);
      const held = extracted(c.file).length - 1;
      assert.equal(frames.length, held + 1);
      assert.ok(frames[held].equals(frames[0]), 'the ring frame');
    });
  }
});

test('installable and offline: the manifest, its icons and a service worker that keeps every file', async () => {
  const fresh = await newPage();
  try {
    await fresh.goto(`${origin}/index.html`);
    await fresh.waitForSelector('body[data-ready="true"]');
    const manifest = JSON.parse(fs.readFileSync(path.join(webDir, 'manifest.webmanifest'), 'utf8'));
    assert.equal(manifest.display, 'standalone');
    for (const icon of manifest.icons) assert.ok(fs.existsSync(path.join(webDir, icon.src)), icon.src);
    assert.deepEqual(manifest.icons.filter((i) => i.type === 'image/png').map((i) => i.sizes),
                     ['192x192', '512x512']);
    const kept = await fresh.evaluate(async () => {
      const registration = await navigator.serviceWorker.ready;
      const names = await caches.keys();
      const cache = await caches.open(names.find((n) => n.startsWith('zoetra-')));
      const urls = (await cache.keys()).map((r) => new URL(r.url).pathname.slice(1));
      return { active: registration.active !== null, urls };
    });
    assert.ok(kept.active, 'the service worker runs');
    const files = fs.readdirSync(webDir).filter((n) => n !== 'service-worker.js').sort();
    assert.deepEqual(kept.urls.filter((u) => u !== '').sort(), files, 'every file of the page kept');
    const session = await fresh.createCDPSession();
    const { installabilityErrors } = await session.send('Page.getInstallabilityErrors');
    assert.deepEqual(installabilityErrors, []);

    // Offline, the page loads from what was kept, isolated, and still plays
    // and exports.
    await fresh.setOfflineMode(true);
    await fresh.reload();
    await fresh.waitForSelector('body[data-ready="true"]');
    assert.equal(await fresh.evaluate(() => navigator.serviceWorker.controller !== null), true);
    assert.equal(await fresh.evaluate(() => crossOriginIsolated), true);
    await (await fresh.$('#open-animation')).uploadFile(path.join(scratch, 'export-gif', 'BALL.FLI'));
    await fresh.waitForFunction(() => /valid, \d+ frames$/.test(document.getElementById('verdict').textContent));
    await fresh.select('#export-format', 'webp');
    await fresh.click('#export');
    await fresh.waitForFunction(() => !document.getElementById('export-download').hidden);
    assert.equal(await fresh.$eval('#export-download', (e) => e.download), 'BALL.webp');
  } finally {
    await fresh.setOfflineMode(false);
    await fresh.close();
  }
});

test('nothing the page did, exports and offline use included, asked anything of another server', () => {
  assert.deepEqual(elsewhere, []);
});

