// The heat lamp: its target from telemetry, drive, mix and bypass, its rise and fall per animation
// frame, what it writes (and leaves alone) on the way, and its lens turning. The page runs on a
// controlled clock: one 16 ms step is one animation frame.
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

const heat = () => page.$eval(".lamp", (lamp) => Number(lamp.style.getPropertyValue("--heat")));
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

// Every style write on the panel (the element and what it wrote) from here on: the changes the
// style attributes see, and every property set, the same value again included.
const watchStyleWrites = () => page.evaluate(() => {
  window.__styleWrites = [];
  const styles = CSSStyleDeclaration.prototype;
  window.__setProperty ??= styles.setProperty;
  styles.setProperty = function (name, value, priority) {
    const owner = [...document.querySelectorAll("#panel, #panel *")].find((element) => element.style === this);
    if (owner)
      window.__styleWrites.push(`${owner.className || owner.id || owner.tagName}: ${name}: ${value};`);
    return window.__setProperty.call(this, name, value, priority);
  };
  window.__styleWatch?.disconnect();
  window.__noteStyleWrites = (records) => {
    for (const r of records)
      window.__styleWrites.push(`${r.target.className || r.target.id || r.target.tagName}: ${r.target.getAttribute("style")}`);
  };
  window.__styleWatch = new MutationObserver(window.__noteStyleWrites);
  window.__styleWatch.observe(document.querySelector("#panel"), { attributes: true, attributeFilter: ["style"], subtree: true });
});
const styleWrites = () => page.evaluate(() => {
  window.__noteStyleWrites(window.__styleWatch.takeRecords());
  return window.__styleWrites;
});

describe("writes", () => {
  // In WebKit a style write is a redraw of the element's box, at every frame it happens.
  test("a dark lamp writes nothing, frame after frame", async () => {
    await watchStyleWrites();
    await frames(60);
    assert.deepEqual(await styleWrites(), []);
  });

  test("a rising lamp writes --heat on the lamp alone; once still, nothing", async () => {
    await setParameter(page, "drive", 60);
    await watchStyleWrites();
    await startTelemetry([-12, -12]);
    await frames(12);
    const rising = await styleWrites();
    assert.ok(rising.length >= 10, `${rising.length} writes while rising`);
    for (const write of rising)
      assert.match(write, /^lamp: --heat: 0\.\d{3};$/);
    await frames(30);               // at its target within the three decimals shown
    await watchStyleWrites();
    await frames(60);
    assert.deepEqual(await styleWrites(), []);
  });
});

describe("lens", () => {
  let moving;
  before(async () => { moving = await openPage(env, { reducedMotion: "no-preference" }); });
  after(() => moving?.closeAll());

  // Each texture's turn: its angle in degrees, and the page's own time, in ms, that the turn was
  // last moved on to.
  const turns = () => moving.evaluate(() => [...document.querySelectorAll(".lens b")].map((layer) => {
    const m = new DOMMatrix(getComputedStyle(layer).transform);
    return { angle: Math.atan2(m.b, m.a) * 180 / Math.PI, time: layer.getAnimations()[0].currentTime };
  }));

  // 360 degrees in 46 s and in 71 s, held to the time the page itself let pass between the two
  // looks, however long a loaded machine stretches the wait for it.
  test("both textures keep turning, the first clockwise in 46 s, the second the other way in 71 s", async () => {
    const first = await turns();
    await moving.waitForFunction((start) => [...document.querySelectorAll(".lens b")]
      .every((layer) => layer.getAnimations()[0].currentTime >= start + 1000), Math.max(first[0].time, first[1].time));
    const later = await turns();
    const periods = [46000, -71000];
    for (const i of [0, 1]) {
      const elapsed = later[i].time - first[i].time;
      const expected = 360 * elapsed / periods[i];
      const turned = ((later[i].angle - first[i].angle + 540) % 360) - 180;
      assert.ok(elapsed >= 1000, `texture ${i}: ${elapsed} ms passed`);
      assert.ok(Math.abs(turned - expected) < 0.05,
        `texture ${i} turned ${turned} degrees in ${elapsed} ms of the page's time, not ${expected}`);
    }
  });
});
