// Screenshots at 1x and 2x with pixel checks at known places. The pictures are kept in
// $KARVELON_SCREENSHOT_DIR (default: the system's temporary folder) for a person to look at.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { mkdirSync, readFileSync } from "node:fs";
import { promisify } from "node:util";
import os from "node:os";
import path from "node:path";
import { startBrowser, openPage, setParameter, settle } from "./support/harness.mjs";

const WEBKIT_SNAPSHOT = new URL("./support/webkit_snapshot.py", import.meta.url).pathname;

// WebKitGTK against Chromium, measured on Debian 12 (WebKitGTK 2.50, Chromium 156): a mean
// difference of 1.3 of 255 and 1.0% of pixels differing by more than 48, nearly all of them in
// text, which the two engines draw with other fallback fonts. Both are deterministic here, so the
// tolerance is kept tight: a lit mode button and the bypass colour alone exceed it.
const MEAN_TOLERANCE = 1.6;
const FAR_TOLERANCE = 0.012;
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

// Per-pixel differences of two PNGs of the same size, outside the given panel-pixel boxes.
async function difference(a, b, masks) {
  return decoder.evaluate(async ([pa, pb, boxes]) => {
    const pixels = async (b64) => {
      const bitmap = await createImageBitmap(await (await fetch(`data:image/png;base64,${b64}`)).blob());
      const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
      const ctx = canvas.getContext("2d");
      ctx.drawImage(bitmap, 0, 0);
      return ctx.getImageData(0, 0, bitmap.width, bitmap.height);
    };
    const [ia, ib] = [await pixels(pa), await pixels(pb)];
    if (ia.width !== ib.width || ia.height !== ib.height) return { size: [ia.width, ia.height, ib.width, ib.height] };
    let sum = 0, count = 0, far = 0;
    for (let y = 0; y < ia.height; y++) {
      for (let x = 0; x < ia.width; x++) {
        if (boxes.some(([l, t, w, h]) => x >= l && x < l + w && y >= t && y < t + h)) continue;
        const i = (y * ia.width + x) * 4;
        let worst = 0;
        for (let c = 0; c < 3; c++) {
          const d = Math.abs(ia.data[i + c] - ib.data[i + c]);
          sum += d;
          worst = Math.max(worst, d);
        }
        if (worst > 48) far++;
        count++;
      }
    }
    return { mean: sum / (count * 3), farShare: far / count };
  }, [a.toString("base64"), b.toString("base64"), masks]);
}

test("WebKitGTK, the engine of the Linux plug-in window, draws the page as Chromium does", async () => {
  const setup = 'window.__standIn.setParameter("drive", 37.5)';
  const page = await openPage(env);
  let chromium;
  try {
    await setParameter(page, "drive", 37.5);
    await page.evaluate(() => document.fonts.ready);
    await settle(page);
    chromium = await page.screenshot({ path: path.join(OUT, "chromium-560x360.png") });
  } finally {
    await page.closeAll();
  }
  const webkitPng = path.join(OUT, "webkitgtk-560x360.png");
  await promisify(execFile)("xvfb-run", ["-a", "/usr/bin/python3", WEBKIT_SNAPSHOT, env.server.url, webkitPng, "560", "360", setup],
    { timeout: 60000 });
  // The lens turns in WebKitGTK, which is not asked for reduced motion; the lamp is left out.
  const d = await difference(chromium, readFileSync(webkitPng), [[464, 2, 76, 76]]);
  console.log(`WebKitGTK against Chromium: mean difference ${d.mean.toFixed(2)} of 255, ${(d.farShare * 100).toFixed(2)}% of pixels differ by more than 48`);
  assert.equal(d.size, undefined);
  assert.ok(d.mean < MEAN_TOLERANCE, `mean difference ${d.mean}`);
  assert.ok(d.farShare < FAR_TOLERANCE, `share of far pixels ${d.farShare}`);
});
