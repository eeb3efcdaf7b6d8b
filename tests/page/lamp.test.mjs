// The heat lamp: its target from telemetry, drive, mix and bypass, and its rise and fall per
// animation frame. The page runs on a controlled clock: one 16 ms step is one animation frame.
import { test, describe, before, after, beforeEach } from "node:test";
import assert from "node:assert/strict";
import { startBrowser, openPage, resetPage, setParameter } from "./support/harness.mjs";

const FRAME_MS = 16;
let env;
let page;
before(async () => {
  env = await startBrowser();
  page = await openPage(env, { clock: true });
});
after(async () => {
  const problems = page?.problems;
  await env?.close();              // first, so that a failed start cannot leave the browser running
  assert.deepEqual(problems, []);
});

const heat = () => page.$eval("#panel", (p) => Number(p.style.getPropertyValue("--heat")));
const startTelemetry = (peaks, options) =>
  page.evaluate(([p, o]) => window.__standIn.startTelemetry(p, o), [peaks, options]);
const stopTelemetry = () => page.evaluate(() => window.__standIn.stopTelemetry());

async function frames(n) {
  const seen = [];
  for (let i = 0; i < n; i++) {
    await page.clock.runFor(FRAME_MS);
    seen.push(await heat());
  }
  return seen;
}

// Long enough for the slow fall from full heat to reach 0 within the three decimals shown.
const settleLamp = () => page.clock.runFor(FRAME_MS * 150);

beforeEach(async () => {
  await stopTelemetry();
  await resetPage(page);
  while ((await heat()) > 0)
    await settleLamp();
});

describe("target", () => {
  const cases = [
    { name: "0 dB at full drive is full heat", peaks: [0, -300], drive: 100, want: 1 },
    { name: "-18 dB at drive 0", peaks: [-18, -18], drive: 0, want: 0.5 * 0.15 },
    { name: "-18 dB at full drive", peaks: [-18, -300], drive: 100, want: 0.5 * 1.4 },
    { name: "full heat scaled by mix 50", peaks: [0, 0], drive: 100, mix: 50, want: 0.5 },
    { name: "+6 dB at drive 0", peaks: [6, 6], drive: 0, want: 0.15 },
    { name: "the louder channel counts", peaks: [-300, -12], drive: 50, want: (24 / 36) * (0.15 + 1.25 * 0.5) },
    { name: "-36 dB is dark at any drive", peaks: [-36, -36], drive: 100, want: 0 },
    { name: "below -36 dB is dark", peaks: [-60, -40], drive: 100, want: 0 },
    { name: "bypass on is dark", peaks: [0, 0], drive: 100, bypass: true, want: 0 },
    { name: "non-numbers are left out", peaks: [null, "loud", -6], drive: 100, want: 1 },
    { name: "no peak array counts as no level", peaks: "loud", drive: 100, want: 0 },
  ];
  for (const c of cases) {
    test(c.name, async () => {
      await setParameter(page, "drive", c.drive);
      if (c.mix !== undefined) await setParameter(page, "mix", c.mix);
      if (c.bypass) await setParameter(page, "bypass", true);
      await startTelemetry(c.peaks);
      // from dark, the rise has covered all but 0.65^15 of the way to the target
      const risen = (await frames(15)).at(-1) / (1 - 0.65 ** 15);
      assert.ok(Math.abs(risen - c.want) <= 0.0015, `heat ${risen}, want ${c.want}`);
    });
  }

  test("the glow follows the heat", async () => {
    await setParameter(page, "drive", 100);
    await startTelemetry([0, 0]);
    await frames(30);
    const looks = await page.evaluate(() => ({
      spill: getComputedStyle(document.querySelector(".spill")).opacity,
      lens: getComputedStyle(document.querySelector(".lens b.a")).opacity,
    }));
    assert.deepEqual(looks, { spill: "0.95", lens: "1" });
  });
});

describe("motion", () => {
  test("a rise covers 35% of the distance each frame and 90% within 6 frames", async () => {
    await setParameter(page, "drive", 100);
    await startTelemetry([0, 0]);
    const seen = await frames(8);
    let h = 0;
    const want = seen.map(() => (h += (1 - h) * 0.35));
    // the lamp starts below 0.0005, where it shows as 0
    seen.forEach((v, i) => assert.ok(Math.abs(v - want[i]) <= 0.001, `frame ${i + 1}: ${v} != ${want[i]}`));
    assert.ok(seen[4] < 0.9 && seen[5] >= 0.9);
  });

  test("bypass makes the lamp fall by 4.5% a frame, 90% in about 50 frames", async () => {
    await setParameter(page, "drive", 100);
    await startTelemetry([0, 0]);
    await frames(30);
    assert.equal(await heat(), 1);
    await setParameter(page, "bypass", true);
    const seen = await frames(60);
    seen.forEach((v, i) => assert.ok(Math.abs(v - 0.955 ** (i + 1)) <= 0.0006, `frame ${i + 1}: ${v}`));
    assert.ok(seen[47] > 0.1 && seen[51] < 0.1);
  });

  for (const how of ["stops", "keeps its sequence"]) {
    test(`after 250 ms without a new sequence the lamp fades: telemetry ${how}`, async () => {
      await setParameter(page, "drive", 100);
      await startTelemetry([0, 0]);
      await frames(30);
      if (how === "stops")
        await stopTelemetry();
      else
        await startTelemetry([0, 0], { fresh: false });   // one more new sequence, then the same
      await page.clock.runFor(200);
      assert.equal(await heat(), 1);          // still fresh
      await page.clock.runFor(100);
      const fading = await frames(3);
      assert.ok(fading[0] < 1 && fading[2] < fading[1] && fading[1] < fading[0], `${fading}`);
      await page.clock.runFor(FRAME_MS * 100);
      assert.ok((await heat()) < 0.02);
    });
  }
});
