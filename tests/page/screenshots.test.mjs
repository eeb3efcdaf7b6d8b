// Screenshots at 1x and 2x with pixel checks at known places. The pictures are kept in
// $KARVELON_SCREENSHOT_DIR (default: the system's temporary folder) for a person to look at.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { startBrowser, openPage, setParameter, settle } from "./support/harness.mjs";

const OUT = process.env.KARVELON_SCREENSHOT_DIR ?? path.join(os.tmpdir(), "karvelon-page");
let env;
let decoder;
before(async () => {
  env = await startBrowser();
  decoder = await env.browser.newPage();
  mkdirSync(OUT, { recursive: true });
});
after(async () => { await env?.close(); });

// Decodes a PNG in the browser and reads the pixels at the given points (in image pixels).
async function pixelsAt(png, points) {
  return decoder.evaluate(async ([b64, pts]) => {
    const blob = await (await fetch(`data:image/png;base64,${b64}`)).blob();
    const bitmap = await createImageBitmap(blob);
    const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
    const ctx = canvas.getContext("2d");
    ctx.drawImage(bitmap, 0, 0);
    return pts.map(([x, y]) => [...ctx.getImageData(Math.floor(x), Math.floor(y), 1, 1).data.slice(0, 3)]);
  }, [png.toString("base64"), points]);
}

// All pixels of a panel-pixel rectangle.
async function pixelsIn(png, [left, top, width, height], scale) {
  const pts = [];
  for (let y = top * scale; y < (top + height) * scale; y++)
    for (let x = left * scale; x < (left + width) * scale; x++)
      pts.push([x, y]);
  return pixelsAt(png, pts);
}

const isPanel = ([r, g, b]) => r >= 8 && r <= 50 && g >= 8 && g <= 50 && b >= 8 && b <= 50 && r >= b;
const isMetal = ([r, g, b]) => (r + g + b) / 3 > 80 && Math.abs(r - b) < 45;
const isLit = ([r, g, b]) => r > 200 && g > 60 && g < 170 && b < 100;
const isDark = ([r, g, b]) => r < 90 && g < 40 && b < 40;
const isVermilion = ([r, g, b]) => r > 150 && g < 110 && b < 90 && r - g > 90;

const PLACES = {
  panel: [[280, 50], [230, 330], [20, 200]],
  knob: [[150, 196], [140, 190]],
  litIndicator: [[368.5, 106.5]],             // mode A, lit, one pixel lower than the others
  darkIndicator: [[444.5, 105.5], [520.5, 105.5]],
};

for (const scale of [1, 2]) {
  test(`at ${scale}x the panel, knob, mode indicators and bypass look as they should`, async () => {
    const page = await openPage(env, { scale });
    try {
      await setParameter(page, "drive", 37.5);
      await page.evaluate(() => document.fonts.ready);
      await settle(page);
      const off = await page.screenshot({ path: path.join(OUT, `panel-${scale}x.png`) });
      const at = async (points) => pixelsAt(off, points.map(([x, y]) => [x * scale, y * scale]));
      for (const p of await at(PLACES.panel)) assert.ok(isPanel(p), `panel ${p}`);
      for (const p of await at(PLACES.knob)) assert.ok(isMetal(p), `knob ${p}`);
      for (const p of await at(PLACES.litIndicator)) assert.ok(isLit(p), `lit indicator ${p}`);
      for (const p of await at(PLACES.darkIndicator)) assert.ok(isDark(p), `dark indicator ${p}`);

      const bypassText = [380, 290, 80, 14];
      assert.equal((await pixelsIn(off, bypassText, scale)).filter(isVermilion).length, 0);
      await page.click("#bypass");
      await settle(page);
      const on = await page.screenshot({ path: path.join(OUT, `panel-${scale}x-bypass.png`) });
      assert.ok((await pixelsIn(on, bypassText, scale)).filter(isVermilion).length > 10 * scale * scale);
    } finally {
      await page.closeAll();
    }
  });
}

test("a view wider than the panel shows the page's ground beside it", async () => {
  const page = await openPage(env, { width: 800, height: 360 });
  try {
    const png = await page.screenshot({ path: path.join(OUT, "panel-800x360.png") });
    const [beside, inside] = await pixelsAt(png, [[700, 180], [280, 50]]);
    assert.deepEqual(beside, [0x15, 0x15, 0x16]);
    assert.ok(isPanel(inside));
  } finally {
    await page.closeAll();
  }
});

test("the about card over the panel", async () => {
  const page = await openPage(env, { scale: 2 });
  try {
    await page.click("#seal");
    await settle(page);
    const png = await page.screenshot({ path: path.join(OUT, "about-2x.png") });
    // the support button's amber face in the middle of the card
    const [button] = await pixelsAt(png, [[560, 400]]);
    assert.ok(button[0] > 180 && button[1] > 110 && button[2] < 110, `support button ${button}`);
  } finally {
    await page.closeAll();
  }
});
