// Writes Chromium's pictures of the page that the plug-in window's own pictures are held against:
//
//   node tests/page/reference_screenshots.mjs OUT_DIR
//
// chromium-560x360.png and chromium-1120x720.png: the page at both ends of the window's size range,
// one CSS pixel to one screen pixel (at 1120 x 720 the page scales itself, as in the window), drive
// at 37.5 and every other parameter at its default; chromium-about-560x360.png: the same at
// 560 x 360 with the about card opened by a click on the seal.
import { mkdirSync } from "node:fs";
import path from "node:path";
import { startBrowser, openPage, setParameter, settle } from "./support/harness.mjs";

const REFERENCE_DRIVE = 37.5;
const SIZES = [[560, 360], [1120, 720]];

const out = process.argv[2];
if (!out) {
  console.error("usage: node reference_screenshots.mjs OUT_DIR");
  process.exit(2);
}
mkdirSync(out, { recursive: true });

const env = await startBrowser();
try {
  for (const [width, height] of SIZES) {
    const page = await openPage(env, { width, height });
    try {
      const scale = String(Math.min(width / 560, height / 360));
      await page.waitForFunction((want) => document.querySelector("#panel").style.getPropertyValue("--ui-scale") === want, scale);
      await setParameter(page, "drive", REFERENCE_DRIVE);
      await page.evaluate(() => document.fonts.ready);
      await settle(page);
      const file = path.join(out, `chromium-${width}x${height}.png`);
      await page.screenshot({ path: file });
      if (page.problems.length > 0)
        throw new Error(`the page reported errors: ${page.problems.join("; ")}`);
      console.log(`wrote ${file}`);
      if (width === 560) {
        await page.evaluate(() => document.querySelector("#seal").click());
        await page.waitForFunction(() => document.querySelector("#about").classList.contains("open"));
        await settle(page);
        const about = path.join(out, `chromium-about-${width}x${height}.png`);
        await page.screenshot({ path: about });
        console.log(`wrote ${about}`);
      }
    } finally {
      await page.closeAll();
    }
  }
} finally {
  await env.close();
}
