// Mix and output sliders, mode and A type buttons, bypass, and redrawing on host changes.
import { test, describe, before, after } from "node:test";
import assert from "node:assert/strict";
import { startBrowser, openPage, resetPage, box, gestures, setParameter, settle } from "./support/harness.mjs";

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

const text = (selector) => page.$eval(selector, (e) => e.textContent);
const sets = (name) => page.evaluate((n) => window.__standIn.sets(n), name);
const lit = () => page.evaluate(() => ({
  modes: [...document.querySelectorAll(".mode")].map((b) => b.classList.contains("on") && b.getAttribute("aria-pressed") === "true"),
  segments: [...document.querySelectorAll("#aType button")].map((b) => b.classList.contains("on")),
  group: document.querySelector("#aType").classList.contains("hide") ? "hidden" : "shown",
  bypass: [document.querySelector("#bypass").classList.contains("on"), document.querySelector("#bypass").getAttribute("aria-pressed")],
}));

describe("value texts", () => {
  const cases = [
    { name: "mix", value: 99.5, want: "100%" },
    { name: "mix", value: 99.49, want: "99%" },
    { name: "mix", value: 0.4, want: "0%" },
    { name: "output", value: -0.04, want: "-0.0 dB" },
    { name: "output", value: -0.05, want: "-0.1 dB" },
    { name: "output", value: 12, want: "12.0 dB" },
    { name: "output", value: -24, want: "-24.0 dB" },
  ];
  test("mix reads whole percent, output one decimal in dB, and the sliders follow", async () => {
    await resetPage(page);
    for (const c of cases) {
      await setParameter(page, c.name, c.value);
      assert.equal(await text(`#${c.name}Value`), c.want, `${c.name} ${c.value}`);
      assert.equal(Number(await page.$eval(`#${c.name}`, (i) => i.value)), c.value);
    }
  });
});

describe("sliders", () => {
  for (const name of ["mix", "output"]) {
    test(`dragging the ${name} slider sets it inside one gesture`, async () => {
      await resetPage(page);
      const b = await box(page, `#${name}`);
      const y = b.y + b.height / 2;
      await page.mouse.move(b.x + b.width * 0.5, y);
      await page.mouse.down();
      await page.mouse.move(b.x + b.width * 0.25, y, { steps: 4 });
      await page.mouse.move(b.x + 6, y, { steps: 4 });          // the thumb's centre at the start
      await page.mouse.up();
      await settle(page);
      assert.deepEqual(await gestures(page), [`begin ${name}`, `end ${name}`]);
      const values = await sets(name);
      assert.ok(values.length >= 3, `values sent: ${values}`);
      assert.equal(values.at(-1), name === "mix" ? 0 : -24);
      assert.equal(await text(`#${name}Value`), name === "mix" ? "0%" : "-24.0 dB");
    });

    test(`keys on the ${name} slider step it inside one gesture per key`, async () => {
      await resetPage(page);
      await page.focus(`#${name}`);
      await page.keyboard.press("ArrowLeft");
      await page.keyboard.press("ArrowLeft");
      await settle(page);
      assert.deepEqual(await gestures(page), [`begin ${name}`, `end ${name}`, `begin ${name}`, `end ${name}`]);
      const start = name === "mix" ? 100 : 0;
      const values = await sets(name);
      assert.equal(values.length, 2);
      assert.ok(Math.abs(values[1] - (start - 0.02)) < 1e-4, `values sent: ${values}`);
    });
  }

  test("leaving a slider while a key is held ends its gesture", async () => {
    await resetPage(page);
    await page.focus("#output");
    await page.keyboard.down("ArrowRight");
    await page.evaluate(() => document.querySelector("#output").blur());
    await settle(page);
    assert.deepEqual(await gestures(page), ["begin output", "end output"]);
    await page.keyboard.up("ArrowRight");
  });
});

describe("buttons", () => {
  test("clicking a mode button selects it; the A type group shows only in mode A", async () => {
    await resetPage(page);
    const cases = [
      { click: ".mode[data-mode='1']", sent: 0.5, modes: [false, true, false], group: "hidden" },
      { click: ".mode[data-mode='2']", sent: 1, modes: [false, false, true], group: "hidden" },
      { click: ".mode[data-mode='0']", sent: 0, modes: [true, false, false], group: "shown" },
    ];
    for (const c of cases) {
      await page.click(c.click);
      await settle(page);
      assert.equal((await sets("mode")).at(-1), c.sent);
      const l = await lit();
      assert.deepEqual([l.modes, l.group], [c.modes, c.group], c.click);
    }
    assert.deepEqual(await gestures(page), []);   // the attachment makes each change a gesture
  });

  const modeKeys = [
    { from: 0, key: "ArrowRight", to: 1 }, { from: 2, key: "ArrowRight", to: 0 },
    { from: 0, key: "ArrowLeft", to: 2 }, { from: 1, key: "ArrowLeft", to: 0 },
  ];
  test("arrow keys on a mode button move the choice and the focus, wrapping around", async () => {
    await resetPage(page);
    for (const c of modeKeys) {
      await setParameter(page, "mode", c.from);
      await page.focus(`.mode[data-mode='${c.from}']`);
      await page.keyboard.press(c.key);
      await settle(page);
      const label = `${c.key} from ${c.from}`;
      assert.equal(await page.evaluate(() => document.activeElement.dataset.mode), String(c.to), label);
      assert.deepEqual((await lit()).modes, [0, 1, 2].map((i) => i === c.to), label);
    }
    await page.focus(".mode[data-mode='0']");
    await page.keyboard.press("ArrowUp");
    assert.equal(await page.evaluate(() => document.activeElement.dataset.mode), "0");
  });

  const typeKeys = [
    { from: 0, key: "ArrowRight", to: 1 }, { from: 0, key: "ArrowDown", to: 1 },
    { from: 1, key: "ArrowRight", to: 0 }, { from: 0, key: "ArrowLeft", to: 1 },
    { from: 1, key: "ArrowUp", to: 0 },
  ];
  test("A type: click and arrow keys choose ODD or EVEN and move focus", async () => {
    await resetPage(page);
    await page.click("#aType button[data-value='1']");
    await settle(page);
    assert.deepEqual((await lit()).segments, [false, true]);
    assert.equal((await sets("aType")).at(-1), 1);
    for (const c of typeKeys) {
      await setParameter(page, "aType", c.from);
      await page.focus(`#aType button[data-value='${c.from}']`);
      await page.keyboard.press(c.key);
      await settle(page);
      const label = `${c.key} from ${c.from}`;
      assert.deepEqual((await lit()).segments, [0, 1].map((i) => i === c.to), label);
      assert.equal(await page.evaluate(() => document.activeElement.dataset.value), String(c.to), label);
      assert.deepEqual(await page.$$eval("#aType button", (bs) => bs.map((b) => b.tabIndex)), [0, 1].map((i) => (i === c.to ? 0 : -1)));
    }
  });

  test("bypass toggles on each click", async () => {
    await resetPage(page);
    await page.click("#bypass");
    await settle(page);
    assert.deepEqual((await lit()).bypass, [true, "true"]);
    await page.click("#bypass");
    await settle(page);
    assert.deepEqual((await lit()).bypass, [false, "false"]);
    assert.deepEqual(await sets("bypass"), [true, false]);
    assert.deepEqual(await gestures(page), []);
  });

  test("host changes redraw every control", async () => {
    await resetPage(page);
    await setParameter(page, "mode", 2);
    await setParameter(page, "bypass", true);
    await setParameter(page, "aType", 1);
    await setParameter(page, "drive", 66.6);
    const l = await lit();
    assert.deepEqual(l, { modes: [false, false, true], segments: [false, true], group: "hidden", bypass: [true, "true"] });
    assert.equal(await text("#driveValue"), "66.6");
  });
});
