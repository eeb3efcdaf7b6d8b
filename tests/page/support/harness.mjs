// Opens the page in Debian's chromium, driven headless by playwright-core, with the stand-in
// backend in place of the plug-in.
import path from "node:path";
import { chromium } from "playwright-core";
import { startServer } from "./server.mjs";

const STAND_IN = path.join(path.dirname(new URL(import.meta.url).pathname), "stand_in_backend.js");
export const CHROMIUM = process.env.KARVELON_CHROMIUM ?? "/usr/bin/chromium";

// One browser and one server per test file; each page gets a fresh context.
export async function startBrowser() {
  const server = await startServer();
  const browser = await chromium.launch({
    executablePath: CHROMIUM,
    args: ["--no-sandbox", "--disable-gpu", "--font-render-hinting=none", "--force-color-profile=srgb"],
  });
  return {
    server,
    browser,
    async close() {
      await browser.close();
      await server.close();
    },
  };
}

export async function openPage(env, {
  width = 560, height = 360, scale = 1, standIn = true, config = {}, clock = false, reducedMotion = "reduce",
} = {}) {
  const context = await env.browser.newContext({
    viewport: { width, height }, deviceScaleFactor: scale, reducedMotion,
  });
  const page = await context.newPage();
  page.setDefaultTimeout(10000);        // a page that works answers in well under a second
  const problems = [];
  page.on("pageerror", (e) => problems.push(String(e)));
  if (clock)
    await page.clock.install({ time: 0 });
  page.record = [];
  await page.exposeFunction("__standInRecord", (entry) => { page.record.push(entry); });
  if (standIn) {
    await page.addInitScript((c) => { window.__standInConfig = c; }, config);
    await page.addInitScript({ path: STAND_IN });
  }
  await page.goto(env.server.url);
  if (clock) {
    // From here on time moves only when the test moves it.
    await page.clock.pauseAt(Math.ceil((await page.evaluate(() => Date.now())) / 1000) * 1000 + 1000);
    await page.clock.runFor(50);
  }
  await page.waitForFunction(() => document.querySelector(".knobArt .ptr").style.left !== "");
  // The knob's sheet is shown once it has arrived and been decoded.
  await page.waitForFunction(() => getComputedStyle(document.querySelector(".knobArt .body")).backgroundImage !== "none");
  page.problems = problems;
  page.usesClock = clock;
  page.closeAll = () => context.close();
  return page;
}

// Positions and sizes in CSS pixels of the view.
export function box(page, selector) {
  return page.$eval(selector, (el) => {
    const r = el.getBoundingClientRect();
    return { x: r.x, y: r.y, width: r.width, height: r.height };
  });
}

export const natives = (page, name) => page.evaluate((n) => window.__standIn.natives(n), name);
export const gestures = (page) => page.evaluate(() => window.__standIn.gestures());
export const clearLog = (page) => page.evaluate(() => window.__standIn.clear());
export const driveText = (page) => page.$eval("#driveValue", (e) => e.textContent);
export const setParameter = (page, name, value) =>
  page.evaluate(([n, v]) => window.__standIn.setParameter(n, v), [name, value]);

// Lets zero-delay timers and the backend's echoes run.
// On a page whose clock the test holds, that means moving the clock on a little.
export const settle = (page) => (page.usesClock
  ? page.clock.runFor(2)
  : page.evaluate(() => new Promise((r) => setTimeout(() => setTimeout(r, 0), 0))));

export const DEFAULTS = { mode: 0, drive: 0, follow: 0, mix: 100, output: 0, bypass: false, aType: 0, cSens: 1 };

// Puts a page that earlier cases used back to its start: parameters at their defaults, the view at
// 560 x 360, nothing focused, the about card closed, an empty record.
export async function resetPage(page, { width = 560, height = 360 } = {}) {
  const size = page.viewportSize();
  if (size.width !== width || size.height !== height) {
    await page.setViewportSize({ width, height });
    const scale = Math.min(width / 560, height / 360);
    await page.waitForFunction((want) => document.querySelector("#panel").style.getPropertyValue("--ui-scale") === want, String(scale));
  }
  await page.evaluate((defaults) => {
    if (document.querySelector("#about").classList.contains("open"))
      document.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true }));
    for (const [name, value] of Object.entries(defaults))
      window.__standIn.setParameter(name, value);
    document.activeElement?.blur();
    document.body.classList.remove("kbd");
  }, DEFAULTS);
  await settle(page);
  await clearLog(page);
  page.record.length = 0;
}
