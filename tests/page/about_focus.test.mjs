// The about card, keyboard focus handed back to the host, the keyboard-use marker and the
// page-wide guards.
import { test, describe, before, after } from "node:test";
import assert from "node:assert/strict";
import { startBrowser, openPage, resetPage, natives, gestures, settle, driveText, box } from "./support/harness.mjs";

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

const active = () => page.evaluate(() => document.activeElement.id || document.activeElement.tagName);
const cardOpen = () => page.$eval("#about", (a) => [a.classList.contains("open"), a.getAttribute("aria-hidden")]);
const focusReturns = async () => (await natives(page, "returnFocusToHost")).length;

async function openCard() {
  await resetPage(page);
  await page.click("#seal");
  await settle(page);
}

describe("about card", () => {
  test("the seal opens it with its texts and focuses the support button", async () => {
    await openCard();
    assert.deepEqual(await cardOpen(), [true, "false"]);
    assert.equal(await active(), "support");
    const texts = await page.evaluate(() => [".about-brand", ".about-version", ".about-message", "#support", ".about-site"]
      .map((s) => document.querySelector(s).textContent));
    assert.deepEqual(texts, ["KARVELON", "VERSION 1.0.0 · DRAVO AUDIO", "Thank you for your continued support.",
      "Support ↗", "WWW.DRAVOAUDIO.COM"]);
    assert.equal(await focusReturns(), 0);
  });

  test("while open, Tab keeps focus on the support button and arrow keys reach nothing", async () => {
    await openCard();
    for (const key of ["Tab", "Shift+Tab", "Tab"]) {
      await page.keyboard.press(key);
      assert.equal(await active(), "support", key);
    }
    await page.focus("#knob");
    for (const key of ["ArrowUp", "ArrowRight", "ArrowDown", "ArrowLeft"])
      await page.keyboard.press(key);
    await settle(page);
    assert.equal(await driveText(page), "0.0");
    assert.deepEqual(await gestures(page), []);
  });

  const closings = [
    { how: "Escape", act: () => page.keyboard.press("Escape"), support: 0 },
    { how: "a click on the backdrop", act: () => page.mouse.click(20, 340), support: 0 },
    { how: "the support button", act: () => page.click("#support"), support: 1 },
  ];
  for (const c of closings) {
    test(`${c.how} closes it and focuses the seal`, async () => {
      await openCard();
      await c.act();
      await settle(page);
      assert.deepEqual(await cardOpen(), [false, "true"]);
      assert.equal(await active(), "seal");
      assert.equal((await natives(page, "openSupportUrl")).length, c.support);
      assert.equal(await focusReturns(), 0);
    });
  }

  test("a click on the card itself leaves it open and focus in the page", async () => {
    await openCard();
    const card = await box(page, ".about-card");
    await page.mouse.click(card.x + 10, card.y + 10);
    await settle(page);
    assert.deepEqual(await cardOpen(), [true, "false"]);
    assert.equal(await focusReturns(), 0);            // a click inside the support interface
  });
});

describe("focus return to the host", () => {
  const KNOB = [150, 196];
  const clicks = [
    { where: "bypass", at: async () => box(page, "#bypass"), want: 1 },
    { where: "mode B", at: async () => box(page, ".mode[data-mode='1']"), want: 1 },
    { where: "the knob", at: async () => ({ x: KNOB[0] - 1, y: KNOB[1] - 1, width: 2, height: 2 }), want: 1 },
    { where: "the bare panel", at: async () => ({ x: 270, y: 40, width: 2, height: 2 }), want: 1 },
    { where: "the mix slider", at: async () => box(page, "#mix"), want: 1 },
    { where: "the seal", at: async () => box(page, "#seal"), want: 0 },
  ];
  for (const c of clicks) {
    test(`a click on ${c.where} ${c.want ? "hands focus back once" : "keeps focus in the page"}`, async () => {
      await resetPage(page);
      const b = await c.at();
      await page.mouse.click(b.x + b.width / 2, b.y + b.height / 2);
      await settle(page);
      assert.equal(await focusReturns(), c.want);
    });
  }

  const moves = [
    { from: "#knob", key: "Tab", want: 1 },               // knob to mode A
    { from: "#seal", key: "Tab", want: 0 },               // leaving the support interface
    { from: "#bypass", key: "Shift+Tab", want: 1 },
  ];
  for (const c of moves) {
    test(`${c.key} from ${c.from} ${c.want ? "hands focus back" : "does not"}`, async () => {
      await resetPage(page);
      await page.focus(c.from);
      await settle(page);
      await page.evaluate(() => window.__standIn.clear());
      await page.keyboard.press(c.key);
      await settle(page);
      assert.equal(await focusReturns(), c.want);
    });
  }
});

describe("hidden page", () => {
  test("a hidden page hands no focus back and ends the gestures of held keys", async () => {
    await resetPage(page);
    await page.focus("#knob");
    await page.keyboard.down("ArrowUp");
    const hide = (hidden) => page.evaluate((h) => {
      Object.defineProperty(document, "hidden", { configurable: true, get: () => h });
      document.dispatchEvent(new Event("visibilitychange"));
    }, hidden);
    await hide(true);
    await settle(page);
    assert.deepEqual(await gestures(page), ["begin drive", "end drive"]);
    await page.keyboard.up("ArrowUp");
    await page.click("#bypass");
    await settle(page);
    assert.equal(await focusReturns(), 0);
    await page.evaluate(() => delete document.hidden);
    await page.click("#bypass");
    await settle(page);
    assert.equal(await focusReturns(), 1);
  });
});

describe("keyboard use", () => {
  test("Tab shows focus rings and the glow ring on the knob; a pointer press hides them", async () => {
    await resetPage(page);
    await page.focus("#seal");
    await page.keyboard.press("Tab");
    assert.equal(await active(), "knob");
    const ring = () => page.evaluate(() => [document.body.classList.contains("kbd"),
      getComputedStyle(document.querySelector("#knob")).boxShadow]);
    const [kbd, shadow] = await ring();
    assert.equal(kbd, true);
    assert.match(shadow, /rgb\(233, 223, 198\) 0px 0px 0px 1px/);
    assert.match(shadow, /rgba\(255, 122, 42, 0\.8\) 0px 0px 8px/);
    await page.mouse.click(270, 40);
    await page.focus("#knob");
    assert.deepEqual(await ring(), [false, "none"]);
  });

  test("text selection and native drags are suppressed", async () => {
    await resetPage(page);
    const prevented = await page.evaluate(() => ["selectstart", "dragstart"].map((type) => {
      const e = new Event(type, { bubbles: true, cancelable: true });
      document.querySelector(".brand").dispatchEvent(e);
      return e.defaultPrevented;
    }));
    assert.deepEqual(prevented, [true, true]);
    await page.mouse.move(40, 30);
    await page.mouse.down();
    await page.mouse.move(140, 50, { steps: 5 });
    await page.mouse.up();
    assert.equal(await page.evaluate(() => String(window.getSelection())), "");
  });
});
