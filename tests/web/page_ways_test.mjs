// The web page's own ways in a real browser (page_support.mjs): exports
// that keep what they started with, the keys and the focus, messages in
// place and wrapped, phone sizes, contrast in both colour schemes, the
// layout of the picture, the player's readouts and switches, and the ways
// in (a sample, the drop box, the launch queue).
//
//   node page_ways_test.mjs WEB_DIR ZOETRA ZOETRA_VIEW DEMO_FRAMES
import { test, before } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import {
  zoetra, zoetraView, scratch, patience, page, origin, folder, demoPictures, pictureFiles, elsewhere, newPage,
  frameShown, openAnimation, goTo, downloaded, box, exportOnPage, atSize, openOn, usePage,
} from './page_support.mjs';

usePage();

// The files the cases play: the demo's pictures, and animations of them at
// two speeds.
before(() => {
  const play = demoPictures('play', 8);
  execFileSync(zoetra, ['frame*', 'MOVIE', '/speed=4'], { cwd: play, stdio: 'ignore' });
  const show = demoPictures('export-webp', 6);
  execFileSync(zoetra, ['frame*', 'SHOW', '/speed=67', '/pp'], { cwd: show, stdio: 'ignore' });
  demoPictures('demo', 5);
});

test('an export keeps the name and type it started with, its controls resting until it ends', async () => {
  await openAnimation(path.join(scratch, 'export-webp', 'SHOW.FLI'));
  await page.select('#export-format', 'webp');
  await page.$eval('#export-fps', (e) => { e.value = ''; });
  await page.$eval('#export-scale', (e) => { e.value = '8'; });
  await page.click('#export');
  await page.waitForFunction(() => document.getElementById('export-progress').value >= 1);
  const resting = await page.$$eval('#export-format, #export-fps, #export-scale, #export',
                                    (list) => list.map((e) => e.matches(':disabled')));
  assert.deepEqual(resting, [true, true, true, true]);
  assert.equal(await page.$eval('#export-cancel', (e) => e.hidden), false);
  // Switched anyway, as a script could: what runs is still a WebP.
  await page.select('#export-format', 'gif');
  await page.waitForFunction(() => !document.getElementById('export-download').hidden, { timeout: patience });
  const offered = await page.$eval('#export-download', async (link) => ({
    name: link.download, type: (await (await fetch(link.href)).blob()).type }));
  assert.deepEqual(offered, { name: 'SHOW.webp', type: 'image/webp' });
  const file = await downloaded('#export-download', 'SHOW.webp');
  assert.equal(file.toString('latin1', 8, 12), 'WEBP');
  assert.deepEqual(await page.$$eval('#export-format, #export-fps, #export-scale, #export',
                                     (list) => list.map((e) => e.matches(':disabled'))), [false, false, false, false]);
  await page.$eval('#export-scale', (e) => { e.value = '1'; });
});

test('export\'s fields take what zoetra-view export takes, in its words', async (t) => {
  const file = path.join(scratch, 'export-webp', 'SHOW.FLI');
  await openAnimation(file);
  const cases = [
    { name: 'a scale of 2.5', format: 'gif', fields: { scale: '2.5' }, args: ['--scale', '2.5'], refused: true },
    { name: 'a frame rate of 0', format: 'webp', fields: { fps: '0' }, args: ['--fps', '0'], refused: true },
    { name: 'a GIF at 1000 frames a second', format: 'gif', fields: { fps: '1000' }, args: ['--fps', '1000'] },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const native = spawnSync(zoetraView, ['export', file, path.join(scratch, `fields.${c.format}`), ...c.args]);
      assert.equal(native.status, c.refused ? 2 : 0);
      const said = native.stderr.toString().split('\n')[0].replace(/^zoetra-view: (note: )?/, '')
        .replace('--scale', 'Scale').replace('--fps', 'Frames a second');
      const made = await exportOnPage(c.format, c.fields, !c.refused);
      if (c.refused) assert.equal(made.status, said);
      else assert.equal(made.status.split('\n')[1], said);
    });
  }
});

test('the player\'s keys act wherever the focus is in the player', async (t) => {
  await openAnimation(path.join(scratch, 'play', 'MOVIE.FLI'));
  const cases = [
    { name: 'after a click on Pause', focus: () => page.click('#play-pause'), space: true },
    { name: 'on the slider', focus: () => page.focus('#frame-slider'), space: true },
    // A control used with the pointer gives the keys back; reached from the
    // keyboard the switch keeps Space, and a menu its arrows (below).
    { name: 'on Loop, reached from the keyboard', focus: () => page.focus('#loop'), space: false },
    { name: 'after a click on Loop', focus: () => page.click('#loop'), space: true },
    { name: 'after a click on Fullscreen', focus: () => page.click('#fullscreen'), space: true,
      after: () => page.evaluate(() => document.fullscreenElement && document.exitFullscreen()) },
    { name: 'after a rate chosen with the pointer',
      focus: async () => { await page.click('#rate-menu'); await page.select('#rate-menu', '1'); }, space: true },
    { name: 'with the focus nowhere', focus: () => page.evaluate(() => document.activeElement.blur()), space: true },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      await goTo(3);
      await c.focus();
      // A click on Pause plays; paused again, the focus stays there.
      if (await page.$eval('#play-pause', (e) => e.textContent) === 'Pause') {
        await page.$eval('#play-pause', (e) => e.click());
      }
      await goTo(3);
      for (const [key, frame] of [['ArrowRight', 4], ['ArrowLeft', 3], ['ArrowLeft', 2], ['Home', 0]]) {
        await page.keyboard.press(key);
        assert.equal(await frameShown(), frame, key);
      }
      if (c.space) {
        await page.keyboard.press('Space');
        assert.equal(await page.$eval('#play-pause', (e) => e.textContent), 'Pause', 'one press plays');
        await page.keyboard.press('Space');
        assert.equal(await page.$eval('#play-pause', (e) => e.textContent), 'Play', 'the next pauses');
      }
      if (c.after) await c.after();
    });
  }
  await t.test('a menu reached from the keyboard keeps its arrows', async () => {
    await goTo(3);
    await page.focus('#scale');
    await page.keyboard.press('ArrowDown');
    assert.equal(await page.$eval('#scale', (e) => e.value), '1');
    assert.equal(await frameShown(), 3);
    await page.select('#scale', '0');
  });
  await t.test('the forms beside keep their own keys', async () => {
    await goTo(3);
    await page.focus('#export-fps');
    await page.keyboard.press('ArrowRight');
    await page.keyboard.press('Home');
    assert.equal(await frameShown(), 3);
  });
  await page.$eval('#loop', (e) => { if (!e.checked) e.click(); });
  await page.select('#rate-menu', '0');
});

test('the keyboard focus ring is drawn on the control that has the focus', async () => {
  await atSize({ width: 1366, height: 768 }, async (fresh) => {
    await openOn(fresh, path.join(scratch, 'play', 'MOVIE.FLI'));
    await fresh.mouse.move(0, 0);
    const seen = new Set();
    for (let k = 0; k < 60; ++k) {
      await fresh.keyboard.press('Tab');
      const ring = await fresh.evaluate(() => {
        const focused = document.activeElement;
        if (focused === document.body) return null;
        // A file input is hidden; its label stands for it.
        const shown = focused.matches('input[type=file]') ? document.querySelector(`label[for="${focused.id}"]`) : focused;
        const style = getComputedStyle(shown);
        const others = [...document.querySelectorAll('.pick')].filter((label) => label !== shown &&
          getComputedStyle(label).outlineStyle !== 'none').map((label) => label.htmlFor);
        return { id: focused.id || focused.tagName, style: style.outlineStyle, width: parseFloat(style.outlineWidth), others };
      });
      if (ring === null) break;  // past the last control
      seen.add(ring.id);
      assert.equal(ring.style, 'solid', ring.id);
      assert.ok(ring.width >= 2, `${ring.id}: ${ring.width} px`);
      assert.deepEqual(ring.others, [], `${ring.id}: no other picker shows a ring`);
    }
    for (const id of ['open-animation', 'open-pictures', 'screen', 'play-pause', 'frame-slider', 'export']) {
      assert.ok(seen.has(id), `${id} is reached`);
    }
  });
});

test('a file that cannot be played shows why in place of the player, wrapped, and offers nothing', async (t) => {
  const dir = folder('not-animations');
  const movie = fs.readFileSync(path.join(scratch, 'play', 'MOVIE.FLI'));
  const cases = [
    { name: 'a JPEG', file: 'PHOTO.JPG', bytes: Buffer.from([0xff, 0xd8, 0xff, 0xe0, 0, 16, 0x4a, 0x46, 0x49, 0x46, 0]),
      note: /^PHOTO\.JPG: a JPEG picture, not an animation: .*\nIn this page, Make one from pictures reads Targa and PNG pictures\.$/, plays: false },
    { name: 'a header cut short', file: 'HEAD.FLI', bytes: movie.subarray(0, 60), plays: false },
    // A fault far in: the long verdict wraps, and the frames before it play.
    { name: 'a fault inside a frame', file: 'TRUNC.FLI', bytes: movie.subarray(0, movie.length - 3000), plays: true },
  ];
  for (const c of cases) fs.writeFileSync(path.join(dir, c.file), c.bytes);
  await atSize({ width: 390, height: 844, mobile: true }, async (fresh) => {
    for (const c of cases) {
      await t.test(c.name, async () => {
        await openOn(fresh, path.join(dir, c.file));
        const check = spawnSync(zoetraView, ['check', c.file], { cwd: dir }).stdout.toString().trimEnd();
        const shown = await fresh.evaluate(() => {
          const visible = (id) => document.getElementById(id).getClientRects().length > 0;
          const verdict = document.getElementById('verdict');
          const message = document.getElementById('screen-message');
          const r = (visible('screen-message') ? message : verdict).getBoundingClientRect();
          return { verdict: verdict.textContent, message: message.textContent, messageShown: visible('screen-message'),
                   controls: visible('controls'), exporting: visible('export-section'),
                   clipped: verdict.scrollWidth > verdict.clientWidth, right: r.right };
        });
        assert.equal(shown.verdict.split('\n')[0], check);
        if (c.note) assert.match(shown.verdict, c.note);
        assert.equal(shown.clipped, false, 'the verdict wraps');
        assert.ok(shown.right <= 390, `within the window: ${shown.right}`);
        assert.equal(shown.messageShown, !c.plays);
        assert.equal(shown.controls, c.plays);
        assert.equal(shown.exporting, c.plays, 'Export only for what plays');
        if (!c.plays) assert.equal(shown.message, shown.verdict);
      });
    }
  });
});

// Every control a finger can aim at: each of at least 44 x 44 px and inside
// the window, and the page no wider than it.
async function tapTargets(on) {
  return on.evaluate(() => {
    const selector = 'button, .pick, select, input[type=text], input[type=number], input[type=range], ' +
                     'input[type=color], label.check, a.download, summary';
    return [...document.querySelectorAll(selector)].filter((e) => e.getClientRects().length > 0).map((e) => {
      const r = e.getBoundingClientRect();
      return { what: e.id || e.htmlFor || e.textContent.trim().slice(0, 24), width: r.width, height: r.height,
               left: r.left, right: r.right };
    });
  });
}

test('on a phone every tap target is 44 px or more, and Make and its result come into sight', async (t) => {
  for (const [width, height] of [[390, 844], [360, 740]]) {
    await t.test(`${width} x ${height}`, async () => {
      await atSize({ width, height, mobile: true }, async (fresh) => {
        await openOn(fresh, path.join(scratch, 'play', 'MOVIE.FLI'));
        await fresh.$eval('details', (e) => { e.open = true; });
        await (await fresh.$('#open-pictures')).uploadFile(...pictureFiles(path.join(scratch, 'demo')).slice(0, 3));
        await fresh.waitForFunction(() => !document.getElementById('make').disabled);
        const inSight = async (selector) => {
          const b = await box(fresh, selector);
          assert.ok(b.shown && b.top >= 0 && b.bottom <= height, `${selector} ${JSON.stringify(b)}`);
        };
        await inSight('#make');
        await fresh.click('#make');
        await fresh.waitForFunction(() => !document.getElementById('download').hidden);
        await inSight('#made-result');
        await inSight('#download');
        assert.equal(await fresh.$eval('#made-log-box', (e) => e.open), false, 'the converter\'s lines folded');
        const targets = await tapTargets(fresh);
        assert.ok(targets.length >= 20, `${targets.length} targets`);
        for (const b of targets) {
          assert.ok(b.width >= 44 && b.height >= 44, `${b.what}: ${b.width} x ${b.height}`);
          assert.ok(b.left >= 0 && b.right <= width, `${b.what}: ${b.left} to ${b.right}`);
        }
        assert.ok(await fresh.evaluate(() => document.documentElement.scrollWidth) <= width);
      });
    });
  }
});

// The contrast of every text shown against what lies behind it, from the
// computed styles: colours composed over the backgrounds of the element and
// its ancestors, opacity included. Lists what falls below 4.5:1.
async function lowContrast(on) {
  return on.evaluate(() => {
    const parse = (text) => {
      const found = text.match(/rgba?\(([^)]*)\)/);
      if (!found) return null;
      const [r, g, b, a = 1] = found[1].split(/[\s,/]+/).filter(Boolean).map(Number);
      return { r, g, b, a };
    };
    const over = (top, under) => ({ r: top.r * top.a + under.r * (1 - top.a), g: top.g * top.a + under.g * (1 - top.a),
                                    b: top.b * top.a + under.b * (1 - top.a), a: 1 });
    const luminance = ({ r, g, b }) => {
      const linear = (v) => { const c = v / 255; return c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4; };
      return 0.2126 * linear(r) + 0.7152 * linear(g) + 0.0722 * linear(b);
    };
    const ratio = (x, y) => {
      const [light, dark] = [luminance(x), luminance(y)].sort((p, q) => q - p);
      return (light + 0.05) / (dark + 0.05);
    };
    const behind = (element) => {
      const chain = [];
      for (let e = element; e; e = e.parentElement) chain.unshift(e);
      let colour = { r: 255, g: 255, b: 255, a: 1 };
      let opacity = 1;
      for (const e of chain) {
        const style = getComputedStyle(e);
        const fill = parse(style.backgroundColor);
        if (fill && fill.a > 0) colour = over(fill, colour);
        opacity *= Number(style.opacity);
      }
      return { colour, opacity };
    };
    const low = [];
    const texts = [...document.querySelectorAll('body *')].filter((e) => (
      [...e.childNodes].some((n) => n.nodeType === Node.TEXT_NODE && n.textContent.trim()) ||
      e.matches('select, input[type=text], input[type=number]')) && !e.closest('.visually-hidden, option'));
    for (const e of texts) {
      const r = e.getBoundingClientRect();
      if (r.width <= 1 || r.height <= 1 || getComputedStyle(e).visibility === 'hidden') continue;
      const { colour, opacity } = behind(e);
      const ink = parse(getComputedStyle(e).color);
      const shown = over({ ...ink, a: ink.a * opacity }, colour);
      const value = ratio(shown, colour);
      if (value < 4.5) low.push(`${e.id || e.tagName.toLowerCase()} "${e.textContent.trim().slice(0, 30)}": ${value.toFixed(2)}`);
      // What an empty field shows in its place (the file's own rate).
      if (e.matches('input') && e.placeholder && !e.value) {
        const hint = parse(getComputedStyle(e, '::placeholder').color);
        const hinted = ratio(over({ ...hint, a: hint.a * opacity }, colour), colour);
        if (hinted < 4.5) low.push(`${e.id} placeholder "${e.placeholder}": ${hinted.toFixed(2)}`);
      }
    }
    return low;
  });
}

test('both colour schemes keep every text at 4.5:1 or more', async (t) => {
  for (const scheme of ['light', 'dark']) {
    await t.test(scheme, async () => {
      await atSize({ width: 1366, height: 900, scheme }, async (fresh) => {
        await openOn(fresh, path.join(scratch, 'play', 'MOVIE.FLI'));
        await fresh.$eval('details', (e) => { e.open = true; });
        await (await fresh.$('#open-pictures')).uploadFile(...pictureFiles(path.join(scratch, 'demo')).slice(0, 2));
        await fresh.click('#make');
        await fresh.waitForFunction(() => !document.getElementById('download').hidden);
        await fresh.$eval('#made-log-box', (e) => { e.open = true; });
        // While an export runs, its fields resting.
        await fresh.select('#export-format', 'webp');
        await fresh.$eval('#export-scale', (e) => { e.value = '8'; });
        await fresh.click('#export');
        await fresh.waitForFunction(() => !document.getElementById('export-cancel').hidden);
        assert.deepEqual(await lowContrast(fresh), [], 'while exporting');
        await fresh.click('#export-cancel');
        await fresh.waitForFunction(() => document.getElementById('export-cancel').hidden);
        await fresh.$eval('#export-scale', (e) => { e.value = '1'; });
        await fresh.select('#export-format', 'gif');
        await fresh.click('#export');
        await fresh.waitForFunction(() => !document.getElementById('export-download').hidden);
        assert.deepEqual(await lowContrast(fresh), []);
        // The buttons' own pair, shown or resting.
        const pairs = await fresh.$$eval('button', (list) => list.length);
        assert.ok(pairs > 5);
      });
    });
  }
});

test('the picture fills the room at 1920 x 1080, and a chosen scale keeps the controls in sight', async (t) => {
  const cases = [
    { name: 'fit at 1920 x 1080', width: 1920, height: 1080, scale: '0', wider: 900 },
    { name: 'fit at 1366 x 768', width: 1366, height: 768, scale: '0', wider: 640 },
    { name: 'scale 3 at 1366 x 768', width: 1366, height: 768, scale: '3', wider: 1920 },
    // Fullscreen: the picture and its controls alone, legible on black.
    { name: 'fullscreen at 1366 x 768', width: 1366, height: 768, scale: '0', wider: 860, fullscreen: true },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      await atSize({ width: c.width, height: c.height }, async (fresh) => {
        await openOn(fresh, path.join(scratch, 'play', 'MOVIE.FLI'));
        await fresh.select('#scale', c.scale);
        if (c.fullscreen) {
          await fresh.click('#fullscreen');
          // The label and the layout follow on fullscreenchange, which comes
          // after fullscreenElement is set.
          await fresh.waitForFunction(() => document.fullscreenElement === document.getElementById('stage') &&
                                            document.getElementById('fullscreen').textContent !== 'Fullscreen');
          assert.equal(await fresh.$eval('#fullscreen', (e) => e.textContent), 'Leave fullscreen');
          // The window takes the screen's size a moment later, and the page
          // lays the picture out again on that resize: wait for it.
          await fresh.waitForFunction((wider) => document.getElementById('screen')
            .getBoundingClientRect().width >= wider, {}, c.wider).catch(() => {});
          assert.deepEqual(await lowContrast(fresh), []);
        }
        const drawn = await fresh.$eval('#screen', (e) => [e.getBoundingClientRect().width, getComputedStyle(e).imageRendering]);
        assert.ok(drawn[0] >= c.wider, `${drawn[0]} px wide`);
        assert.equal(drawn[1], 'pixelated');
        for (const selector of ['#play-pause', '#frame-slider', '#scale']) {
          const b = await box(fresh, selector);
          assert.ok(b.shown && b.top >= 0 && b.bottom <= c.height, `${selector} ${JSON.stringify(b)}`);
        }
      });
    });
  }
});

test('the rate reads as info\'s table, with elapsed time, a rate menu and play once', async () => {
  const dir = path.join(scratch, 'export-webp');
  await openAnimation(path.join(dir, 'SHOW.FLI'));
  const info = spawnSync(zoetraView, ['info', 'SHOW.FLI'], { cwd: dir }).stdout.toString();
  const rate = info.match(/^speed .*, ([\d.]+ frames a second)\)$/m)[1];
  assert.equal(await page.$eval('#rate', (e) => e.textContent), rate);
  assert.equal(rate, '14.9 frames a second');
  await goTo(5);
  assert.equal(await page.$eval('#time', (e) => e.textContent), '0:00.3 / 0:00.7');
  await page.select('#rate-menu', '1');
  assert.equal(await page.$eval('#rate', (e) => e.textContent), '29.9 frames a second');
  await page.keyboard.press('Home');
  await page.$eval('#screen', (e) => e.focus());
  await page.keyboard.press('+');
  assert.equal(await page.$eval('#rate-menu', (e) => e.value), '2', 'the menu follows + and -');
  // Once: played to the last frame, then it stops there until Play.
  await page.click('#loop');
  await page.keyboard.press('Home');
  await page.$eval('#play-pause', (e) => { if (e.textContent === 'Play') e.click(); });
  await page.waitForFunction(() => document.getElementById('play-pause').textContent === 'Play');
  assert.equal(await frameShown(), 10);
  await page.click('#play-pause');
  assert.equal(await page.$eval('#play-pause', (e) => e.textContent), 'Pause');
  assert.ok(await frameShown() < 10, 'from the start again');
  await page.click('#loop');
  await page.select('#rate-menu', '0');
});

test('a sample to try, the drop box as a picker, and files handed over at launch', async (t) => {
  await t.test('the sample', async () => {
    await page.$eval('#verdict', (e) => { e.textContent = ''; });
    await page.click('#sample');
    await page.waitForFunction(() => /^SAMPLE\.FLI: valid, \d+ frames$/.test(document.getElementById('verdict').textContent));
  });
  await t.test('a tap on the drop box', async () => {
    await atSize({ width: 390, height: 844, mobile: true }, async (fresh) => {
      const [chooser] = await Promise.all([fresh.waitForFileChooser(), fresh.tap('#welcome')]);
      assert.equal(chooser.isMultiple(), true);
      await chooser.accept([path.join(scratch, 'play', 'MOVIE.FLI')]);
      await fresh.waitForFunction(() => /^MOVIE\.FLI: valid/.test(document.getElementById('verdict').textContent));
    });
  });
  await t.test('the launch queue', async () => {
    const fresh = await newPage();
    try {
      // A stand-in where the browser offers none, or instead of its own.
      await fresh.evaluateOnNewDocument(() => {
        Object.defineProperty(window, 'launchQueue', {
          configurable: true,
          value: { setConsumer(consumer) { window.launchConsumer = consumer; } },
        });
      });
      await fresh.goto(`${origin}/index.html`);
      await fresh.waitForSelector('body[data-ready="true"]');
      const bytes = fs.readFileSync(path.join(scratch, 'play', 'MOVIE.FLI')).toString('base64');
      await fresh.evaluate((base64) => {
        const file = new File([Uint8Array.from(atob(base64), (c) => c.charCodeAt(0))], 'HANDED.FLI');
        window.launchConsumer({ files: [{ kind: 'file', name: file.name, getFile: async () => file }] });
      }, bytes);
      await fresh.waitForFunction(() => /^HANDED\.FLI: valid, 9 frames$/.test(document.getElementById('verdict').textContent));
      assert.equal(await fresh.$eval('#screen', (e) => e.hidden), false);
    } finally {
      await fresh.close();
    }
  });
});

test('nothing the page did asked anything of another server', () => {
  assert.deepEqual(elsewhere, []);
});
