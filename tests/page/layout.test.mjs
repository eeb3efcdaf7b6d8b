// Where the panel and its parts sit at each view size, the document's structure and tab order,
// and the geometry the script sets up.
import { test, describe, before, after } from "node:test";
import assert from "node:assert/strict";
import { startBrowser, openPage, resetPage, box, setParameter, settle } from "./support/harness.mjs";

let env;
let page;
before(async () => {
  env = await startBrowser();
  page = await openPage(env);
});
after(async () => {
  const problems = page?.problems;
  await env?.close();              // first, so that a failed start cannot leave the browser running
  assert.deepEqual(problems, []);
});

// Panel-pixel boxes of the main elements: [left, top, width, height].
const PARTS = {
  "#panel": [0, 0, 560, 360],
  "#knob": [150 - 75.15151515151516, 196 - 75.15151515151516, 150.3030303030303, 150.3030303030303],
  ".knobArt": [150 - 108.96969696969697, 196 - 108.96969696969697, 248, 248],
  "#seal": [153, 23, 21, 21],
  ".lamp": [469.9, 7.9, 64, 64],
  ".lens": [469.9 + 15.941818181818181, 7.9 + 15.941818181818181, 24.35878787878788, 24.35878787878788],
  ".mode[data-mode='1']": [388, 96, 66, 34],
  ".mode[data-mode='2']": [464, 96, 66, 34],
  ".mode[data-mode='0']": [312, 97, 66, 34],          // the lit button sits 1 pixel lower
  "#aType": [312, 146, 218, 26],
  "#bypass": [312, 284, 218, 26],
  ".rule": [32, 64, 496, 1],
  ".hlabel": [414, 30, 60, null],
  ".mark": [312, 328, 218, null],
};

function assertBox(actual, [left, top, width, height], s, label) {
  // layout snaps to 1/64 pixel before the scale
  const near = (a, b) => Math.abs(a - b) < s / 64 + 0.005;
  assert.ok(near(actual.x, left * s), `${label} left ${actual.x} != ${left * s}`);
  assert.ok(near(actual.y, top * s), `${label} top ${actual.y} != ${top * s}`);
  assert.ok(near(actual.width, width * s), `${label} width ${actual.width} != ${width * s}`);
  if (height !== null) assert.ok(near(actual.height, height * s), `${label} height ${actual.height} != ${height * s}`);
}

describe("scale", () => {
  const views = [
    { width: 560, height: 360, scale: 1 },
    { width: 1120, height: 720, scale: 2 },
    { width: 800, height: 360, scale: 1 },      // wider than the ratio: left-aligned at scale 1
    { width: 560, height: 720, scale: 1 },
    { width: 840, height: 540, scale: 1.5 },
  ];
  for (const v of views) {
    test(`${v.width} x ${v.height} shows the panel at scale ${v.scale}`, async () => {
      await resetPage(page, v);
      assert.equal(await page.$eval("#panel", (p) => p.style.getPropertyValue("--ui-scale")), String(v.scale));
      for (const [selector, want] of Object.entries(PARTS))
        assertBox(await box(page, selector), want, v.scale, selector);
      // the drive label and value are centred under the knob
      for (const selector of [".dlabel", "#driveValue"]) {
        const b = await box(page, selector);
        assert.ok(Math.abs(b.x + b.width / 2 - 150 * v.scale) < v.scale / 32, selector);
      }
    });
  }

  test("a view reported as 0 x 0 leaves the last scale", async () => {
    await resetPage(page, { width: 1120, height: 720 });
    const after = await page.evaluate(async () => {
      const real = Object.getOwnPropertyDescriptor(window, "innerWidth");
      const realH = Object.getOwnPropertyDescriptor(window, "innerHeight");
      Object.defineProperty(window, "innerWidth", { configurable: true, get: () => 0 });
      Object.defineProperty(window, "innerHeight", { configurable: true, get: () => 0 });
      window.dispatchEvent(new Event("resize"));
      window.dispatchEvent(new Event("load"));          // the refresh loop runs for a second
      await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
      const seen = document.querySelector("#panel").style.getPropertyValue("--ui-scale");
      Object.defineProperty(window, "innerWidth", real);
      Object.defineProperty(window, "innerHeight", realH);
      return seen;
    });
    assert.equal(after, "2");
  });

  test("after load the scale follows the view for a second, without resize events", async () => {
    await resetPage(page);
    const seen = await page.evaluate(async () => {
      const frames = (n) => new Promise((r) => {
        const step = () => (n-- > 0 ? requestAnimationFrame(step) : r());
        step();
      });
      const size = (w, h) => {
        Object.defineProperty(window, "innerWidth", { configurable: true, get: () => w });
        Object.defineProperty(window, "innerHeight", { configurable: true, get: () => h });
      };
      const scale = () => document.querySelector("#panel").style.getPropertyValue("--ui-scale");
      const real = [Object.getOwnPropertyDescriptor(window, "innerWidth"), Object.getOwnPropertyDescriptor(window, "innerHeight")];
      await new Promise((r) => setTimeout(r, 1200));   // past the follow-up of the page's own load
      window.dispatchEvent(new Event("pageshow"));
      size(1120, 720);
      await frames(2);
      const during = scale();
      await new Promise((r) => setTimeout(r, 1300));
      await frames(2);
      size(840, 540);
      await frames(3);
      const later = scale();
      Object.defineProperty(window, "innerWidth", real[0]);
      Object.defineProperty(window, "innerHeight", real[1]);
      window.dispatchEvent(new Event("resize"));
      return [during, later];
    });
    assert.deepEqual(seen, ["2", "2"]);
  });
});

describe("structure", () => {
  test("head, texts, roles, labels and pressed states", async () => {
    await resetPage(page);
    const seen = await page.evaluate(() => {
      const q = (s) => document.querySelector(s);
      const attrs = (s, names) => Object.fromEntries(names.map((n) => [n, q(s).getAttribute(n)]));
      return {
        lang: document.documentElement.lang,
        charset: document.characterSet,
        viewport: q("meta[name=viewport]").content,
        title: document.title,
        tree: [q("body > main#viewport > section#panel") !== null],
        brand: q(".brand.silk").textContent,
        version: q(".version").textContent,
        dlabel: q(".dlabel.silk").textContent,
        hlabel: q(".hlabel").textContent,
        seal: { ...attrs("#seal", ["type", "aria-label"]), text: q("#seal").textContent, tag: q("#seal").tagName },
        knob: attrs("#knob", ["role", "aria-label", "aria-valuemin", "aria-valuemax", "aria-valuenow", "tabindex"]),
        modes: [...document.querySelectorAll(".mode")].map((b) => [b.tagName, b.textContent, b.dataset.mode, b.getAttribute("aria-pressed")]),
        aType: attrs("#aType", ["role", "aria-label"]),
        segments: [...document.querySelectorAll("#aType button")].map((b) => [b.textContent, b.dataset.value, b.getAttribute("aria-pressed"), b.tabIndex]),
        mix: [q("#mix").min, q("#mix").max, q("#mix").step, q("#mixValue").textContent, q("#mix").closest("label.control.silk") !== null],
        output: [q("#output").min, q("#output").max, q("#output").step, q("#outputValue").textContent],
        mark: [q(".mark").getAttribute("aria-hidden"), q(".mark").textContent, q(".mark").children.length],
        bypass: [q("#bypass").textContent, q("#bypass").getAttribute("aria-pressed")],
        about: attrs("#about", ["role", "aria-modal", "aria-label", "aria-hidden"]),
        hidden: [q(".ticks").getAttribute("aria-hidden"), q(".knobArt").getAttribute("aria-hidden")],
        lampImages: [...document.querySelectorAll(".lamp img")].map((i) => [i.getAttribute("src"), i.alt, i.draggable, i.className]),
        lens: [...q(".lens").children].map((c) => `${c.tagName}.${c.className}`),
        scripts: [...document.querySelectorAll("script")].map((s) => s.type),
      };
    });
    assert.deepEqual(seen, {
      lang: "en", charset: "UTF-8", viewport: "width=device-width,initial-scale=1", title: "KARVELON",
      tree: [true],
      brand: "KARVELON", version: "VERSION 1.0.0", dlabel: "DRIVE", hlabel: "HEAT",
      seal: { type: "button", "aria-label": "Support Dravo Audio", text: "", tag: "BUTTON" },
      knob: { role: "slider", "aria-label": "Drive", "aria-valuemin": "0", "aria-valuemax": "100", "aria-valuenow": "0.0", tabindex: "0" },
      modes: [["BUTTON", "A", "0", "true"], ["BUTTON", "B", "1", "false"], ["BUTTON", "C", "2", "false"]],
      aType: { role: "group", "aria-label": "A type" },
      segments: [["ODD", "0", "true", 0], ["EVEN", "1", "false", -1]],
      mix: ["0", "100", ".01", "100%", true],
      output: ["-24", "12", ".01", "0.0 dB"],
      mark: ["true", "DRAVO AUDIO", 3],
      bypass: ["BYPASS", "false"],
      about: { role: "dialog", "aria-modal": "true", "aria-label": "Support Dravo Audio", "aria-hidden": "true" },
      hidden: ["true", "true"],
      lampImages: [["lamp.webp", "", false, ""], ["lamp.webp", "", false, "gloss"]],
      lens: ["B.a", "B.b", "U."],
      scripts: ["module"],
    });
  });

  const tabOrders = [
    { mode: 0, order: ["seal", "knob", "A", "B", "C", "ODD", "mix", "output", "bypass"] },
    { mode: 0, aType: 1, order: ["seal", "knob", "A", "B", "C", "EVEN", "mix", "output", "bypass"] },
    { mode: 1, order: ["seal", "knob", "A", "B", "C", "mix", "output", "bypass"] },
    { mode: 2, order: ["seal", "knob", "A", "B", "C", "mix", "output", "bypass"] },
  ];
  for (const c of tabOrders) {
    test(`tab order in mode ${"ABC"[c.mode]}${c.aType ? " with EVEN" : ""}`, async () => {
      await resetPage(page);
      await setParameter(page, "mode", c.mode);
      if (c.aType) await setParameter(page, "aType", c.aType);
      await settle(page);
      await page.mouse.click(2, 2);          // Tab starts from the panel's top-left corner
      const order = [];
      for (let i = 0; i < c.order.length + 1; i++) {
        await page.keyboard.press("Tab");
        order.push(await page.evaluate(() => {
          const e = document.activeElement;
          return e.id || e.textContent.trim() || e.tagName;
        }));
      }
      assert.deepEqual(order.slice(0, c.order.length), c.order);
      const hidden = await page.$eval("#aType", (g) => [g.classList.contains("hide"), getComputedStyle(g).visibility]);
      assert.deepEqual(hidden, c.mode === 0 ? [false, "visible"] : [true, "hidden"]);
    });
  }
});

describe("geometry", () => {
  test("eleven ticks with 0 at the lower left, 50 at the top and 100 at the lower right", async () => {
    await resetPage(page);
    const ticks = await page.evaluate(() => {
      const r = (el) => el.getBoundingClientRect();
      const lines = [...document.querySelectorAll(".ticks line")].map((l) => {
        const x1 = +l.getAttribute("x1"), y1 = +l.getAttribute("y1"), x2 = +l.getAttribute("x2"), y2 = +l.getAttribute("y2");
        return [Math.hypot(x1, y1), Math.hypot(x2, y2), Math.atan2(y2, x2) * 180 / Math.PI];
      });
      const labels = [...document.querySelectorAll(".ticks text")].map((t) => {
        const b = r(t);
        return [t.textContent, b.x + b.width / 2, b.y + b.height / 2];
      });
      return { lines, labels };
    });
    const R = 248 / 3.3;
    assert.equal(ticks.lines.length, 11);
    ticks.lines.forEach(([inner, outer, angle], i) => {
      assert.ok(Math.abs(inner - 1.12 * R) < 1e-6);
      assert.ok(Math.abs(outer - (i % 5 === 0 ? 1.26 : 1.2) * R) < 1e-6, `tick ${i}`);
      const want = ((-135 + 27 * i - 90) % 360 + 540) % 360 - 180;
      assert.ok(Math.abs(angle - want) < 1e-6, `tick ${i} at ${angle}, not ${want}`);
    });
    const at = Object.fromEntries(ticks.labels.map(([t, x, y]) => [t, [x - 150, y - 196]]));
    assert.deepEqual(Object.keys(at), ["0", "50", "100"]);
    const d = 1.42 * R * Math.SQRT1_2;
    const near = (a, b) => Math.abs(a - b) < 1.5;
    assert.ok(near(at["0"][0], -d) && near(at["0"][1], d), `0 at ${at["0"]}`);
    assert.ok(near(at["50"][0], 0) && near(at["50"][1], -1.42 * R), `50 at ${at["50"]}`);
    assert.ok(near(at["100"][0], d) && near(at["100"][1], d), `100 at ${at["100"]}`);
  });

  test("sprite sheets at half scale and the gloss clipped to the lens", async () => {
    await resetPage(page);
    const g = await page.evaluate(() => {
      const cs = (s) => getComputedStyle(document.querySelector(s));
      return {
        body: cs(".knobArt .body").backgroundSize,
        ptr: [cs(".knobArt .ptr").backgroundSize, cs(".knobArt .ptr").width, cs(".knobArt .ptr").height],
        gloss: document.querySelector(".gloss").style.clipPath,
        heat: cs(".lamp").getPropertyValue("--heat").trim(),
      };
    });
    assert.equal(g.body, "992px auto");
    assert.deepEqual(g.ptr, ["200px auto", "20px", "20px"]);
    assert.equal(g.gloss, "circle(12.1794px at 28.1212px 28.1212px)");
    assert.equal(g.heat, "0.000");
  });
});

// The knob's sheet at the density the view needs: the small one where a panel pixel is one device
// pixel, the full one above that, and a view that grows gets the full one without going blank.
describe("the knob's sheet", () => {
  const sheetsAsked = (p) => p.evaluate(() => performance.getEntriesByType("resource")
    .map((e) => new URL(e.name).pathname.slice(1)).filter((n) => n.startsWith("knob_body")));
  const shownDensity = (p) => p.$eval(".knobArt .body", (b) => b.dataset.sheetDensity);

  const cases = [
    { name: "560 x 360 at 1x", open: { width: 560, height: 360 }, asked: ["knob_body_1x.webp"], density: "1" },
    { name: "560 x 360 at 2x", open: { width: 560, height: 360, scale: 2 }, asked: ["knob_body.webp"], density: "2" },
    { name: "1120 x 720 at 1x", open: { width: 1120, height: 720 }, asked: ["knob_body.webp"], density: "2" },
    { name: "smaller than the panel", open: { width: 400, height: 300 }, asked: ["knob_body_1x.webp"], density: "1" },
  ];
  for (const c of cases) {
    test(`${c.name}: only the sheet it needs is fetched`, async () => {
      const p = await openPage(env, c.open);
      try {
        assert.deepEqual(await sheetsAsked(p), c.asked);
        assert.equal(await shownDensity(p), c.density);
        assert.deepEqual(p.problems, []);
      } finally {
        await p.closeAll();
      }
    });
  }

  const sheetAddress = (p) => p.$eval(".knobArt .body", (b) => b.style.backgroundImage.replace(/^url\("(.*)"\)$/, "$1"));
  const stillReadable = (p, address) => p.evaluate((a) => fetch(a).then(() => true, () => false), address);

  test("a view that grows gets the full sheet, keeps it when it shrinks again, and gives up the small one", async () => {
    const p = await openPage(env);
    try {
      await p.waitForFunction(() => document.querySelector(".knobArt .body").dataset.sheetDensity === "1");
      const small = await sheetAddress(p);
      assert.match(small, /^blob:/);
      await p.setViewportSize({ width: 840, height: 540 });
      await p.waitForFunction(() => document.querySelector(".knobArt .body").dataset.sheetDensity === "2");
      assert.equal(await stillReadable(p, small), false, "the small sheet's copy is still held");
      assert.equal(await stillReadable(p, await sheetAddress(p)), true);
      await p.setViewportSize({ width: 560, height: 360 });
      await p.waitForFunction(() => document.querySelector("#panel").style.getPropertyValue("--ui-scale") === "1");
      await settle(p);
      assert.equal(await shownDensity(p), "2");
      assert.deepEqual(await sheetsAsked(p), ["knob_body_1x.webp", "knob_body.webp"]);
      assert.notEqual(await p.$eval(".knobArt .body", (b) => getComputedStyle(b).backgroundImage), "none");
      assert.deepEqual(p.problems, []);
    } finally {
      await p.closeAll();
    }
  });
});
