// Takes docs/web.md's pictures of the web page, in the system's Chromium: the
// first screen before anything is open, and the demo animation opened, each
// at desktop and at phone size.
//
//   node screenshot.mjs WEB_DIR ANIMATION OUT_DIR
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import puppeteer from 'puppeteer-core';

import { serveFolder } from '../../tools/serve_folder.mjs';

const [webDir, animation, outDir] = process.argv.slice(2).map((p) => path.resolve(p));
const { server, origin } = await serveFolder(webDir);
const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'zoetra-chromium-'));
const args = ['--headless', '--disable-gpu', '--no-first-run', '--disable-background-networking',
              '--disable-component-update', '--disable-sync', '--hide-scrollbars'];
if (process.getuid() === 0) args.push('--no-sandbox');
const browser = await puppeteer.launch({
  executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
  headless: true,
  args,
  userDataDir: profile,
});
try {
  const shots = [['web-first-screen.png', 1280, 800, false, false],
                 ['web-first-screen-phone.png', 390, 844, true, false],
                 ['web-page.png', 1100, 1050, false, true],
                 ['web-page-phone.png', 390, 844, true, true]];
  for (const [name, width, height, mobile, open] of shots) {
    const page = await browser.newPage();
    await page.setViewport({ width, height, isMobile: mobile, deviceScaleFactor: 1 });
    await page.emulateMediaFeatures([{ name: 'prefers-color-scheme', value: 'light' }]);
    await page.goto(`${origin}/index.html`);
    await page.waitForSelector('body[data-ready="true"]');
    if (!open) {
      await page.screenshot({ path: path.join(outDir, name) });
      await page.close();
      continue;
    }
    await (await page.$('#open-animation')).uploadFile(animation);
    await page.waitForFunction(() => /frames$/.test(document.getElementById('verdict').textContent));
    await page.evaluate(() => {
      document.getElementById('play-pause').click();
      const slider = document.getElementById('frame-slider');
      slider.value = String(Math.floor(Number(slider.max) / 2));
      slider.dispatchEvent(new Event('input', { bubbles: true }));
      document.querySelector('details').open = true;
    });
    await page.screenshot({ path: path.join(outDir, name) });
    await page.close();
  }
} finally {
  await browser.close();
  server.kill();
  fs.rmSync(profile, { recursive: true, force: true });
}
