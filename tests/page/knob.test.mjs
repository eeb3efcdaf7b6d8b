// The drive knob: sprite frames, pointer drags, wheel, keys and resets, and the host gestures
// they produce.
import { test, describe, before, after, beforeEach } from "node:test";
import assert from "node:assert/strict";
import {
  startBrowser, openPage, resetPage, gestures, clearLog, driveText, setParameter, settle, natives,
} from "./support/harness.mjs";

let env;
let shared;
before(async () => {
  env = await startBrowser();
  shared = await openPage(env);
});
after(async () => {
  const problems = shared?.problems;
  await env?.close();              // first, so that a failed start cannot leave the browser running
  assert.deepEqual(problems, []);
});

const KNOB = { x: 150, y: 196 };

// Cases share one page, put back to its start before each; only a page that goes away gets its own.
async function withPage(view, fn) {
  await resetPage(shared, view);
  await fn(shared);
}

// Drags on the knob in screen pixels, in small steps as a real mouse does.
async function drag(page, { scale = 1, dy, dx = 0, steps = 20, shift = false, release = true }) {
  const x = KNOB.x * scale;
  const y = KNOB.y * scale;
  await page.mouse.move(x, y);
  if (shift) await page.keyboard.down("Shift");
  await page.mouse.down();
  await page.mouse.move(x + dx, y - dy, { steps });
  if (release) await page.mouse.up();
  if (shift) await page.keyboard.up("Shift");
  await settle(page);
}

const sprite = (page) => page.evaluate(() => {
  const body = document.querySelector(".knobArt .body").style;
  const ptr = document.querySelector(".knobArt .ptr").style;
  return { body: body.backgroundPosition, tile: ptr.backgroundPosition, at: [ptr.left, ptr.top] };
});

describe("knob frames", () => {
  const cases = [
    // drive, knob frame 0..192 -> body frame, pointer tile, pointer position
    { drive: 0, body: "0px 0px", tile: "0px 0px", at: ["59.5px", "138.5px"], text: "0.0" },
    { drive: 0.3, body: "-248px 0px", tile: "-20px 0px", at: ["58.5px", "137.5px"], text: "0.3" },
    { drive: 25, body: "0px -992px", tile: "-160px -80px", at: ["47px", "77.5px"], text: "25.0" },
    { drive: 50, body: "0px 0px", tile: "-120px -180px", at: ["99px", "43px"], text: "50.0" },
    { drive: 75, body: "0px -992px", tile: "-80px -280px", at: ["150.5px", "77.5px"], text: "75.0" },
    { drive: 99.5, body: "-744px -1736px", tile: "-20px -380px", at: ["139.5px", "137.5px"], text: "99.5" },
    { drive: 100, body: "0px 0px", tile: "-40px -380px", at: ["138.5px", "138.5px"], text: "100.0" },
  ];
  test("each drive value shows its body frame, pointer tile and pointer position", async () => {
    await withPage({}, async (page) => {
      for (const c of cases) {
        await setParameter(page, "drive", c.drive);
        const s = await sprite(page);
        assert.deepEqual(s, { body: c.body, tile: c.tile, at: c.at }, `drive ${c.drive}`);
        assert.equal(await driveText(page), c.text);
        assert.equal(await page.$eval("#knob", (k) => k.getAttribute("aria-valuenow")), c.text);
      }
    });
  });
});

describe("pointer drag", () => {
  const cases = [
    { name: "450 panel pixels up from 0 reach 100", view: {}, dy: 450, want: "100.0" },
    { name: "half of that reaches 50", view: {}, dy: 225, want: "50.0" },
    { name: "with Shift it takes 2250 pixels", view: {}, dy: 2250, shift: true, steps: 60, want: "100.0" },
    { name: "with Shift 450 pixels reach 20", view: {}, dy: 450, shift: true, want: "20.0" },
    { name: "at panel scale 2 it takes 900 screen pixels", view: { width: 1120, height: 720 }, scale: 2, dy: 900, want: "100.0" },
    { name: "at panel scale 2, 450 screen pixels reach 50", view: { width: 1120, height: 720 }, scale: 2, dy: 450, want: "50.0" },
    { name: "the threshold distance counts: 4 pixels give 0.9", view: {}, dy: 4, steps: 1, want: "0.9" },
    { name: "sideways movement changes nothing", view: {}, dy: 0, dx: 200, want: "0.0", noGesture: true },
  ];
  for (const c of cases) {
    test(c.name, async () => {
      await withPage(c.view, async (page) => {
        await clearLog(page);
        await drag(page, { scale: c.scale, dy: c.dy, dx: c.dx, steps: c.steps, shift: c.shift });
        assert.equal(await driveText(page), c.want);
        assert.deepEqual(await gestures(page), c.noGesture ? [] : ["begin drive", "end drive"]);
        const sets = await page.evaluate(() => window.__standIn.sets("drive"));
        if (c.noGesture)
          assert.deepEqual(sets, [], "no value is sent");
        else
          assert.ok(Math.abs(sets.at(-1) - Number(c.want)) < 1e-4, `last value sent ${sets.at(-1)}`);
      });
    });
  }

  test("a press without movement beyond 3 pixels changes nothing, sends no gesture and returns focus", async () => {
    await withPage({}, async (page) => {
      await setParameter(page, "drive", 40);
      await clearLog(page);
      await page.mouse.move(KNOB.x, KNOB.y);
      await page.mouse.down();
      await page.mouse.move(KNOB.x + 2, KNOB.y - 2);      // 2.8 pixels away
      await page.mouse.up();
      await settle(page);
      assert.equal(await driveText(page), "40.0");
      assert.deepEqual(await page.evaluate(() => window.__standIn.sets("drive")), []);
      assert.deepEqual(await gestures(page), []);
      assert.equal((await natives(page, "returnFocusToHost")).length, 1);
    });
  });

  test("dragging past either end clamps, and turning back moves the value at once", async () => {
    await withPage({}, async (page) => {
      await setParameter(page, "drive", 80);
      await clearLog(page);
      await page.mouse.move(KNOB.x, KNOB.y);
      await page.mouse.down();
      await page.mouse.move(KNOB.x, KNOB.y - 300, { steps: 10 });   // 80 + 66.7, clamped
      assert.equal(await driveText(page), "100.0");
      await page.mouse.move(KNOB.x, KNOB.y - 255, { steps: 3 });    // back 45 pixels
      assert.equal(await driveText(page), "90.0");
      await page.mouse.move(KNOB.x, KNOB.y + 400, { steps: 10 });   // far below 0
      assert.equal(await driveText(page), "0.0");
      await page.mouse.move(KNOB.x, KNOB.y + 355, { steps: 3 });    // up 45 pixels
      assert.equal(await driveText(page), "10.0");
      await page.mouse.up();
      await settle(page);
      assert.deepEqual(await gestures(page), ["begin drive", "end drive"]);
    });
  });

  test("the wheel inside a drag moves drive by 0.1 within the drag's gesture, and the drag goes on from there", async () => {
    await withPage({}, async (page) => {
      await clearLog(page);
      await page.mouse.move(KNOB.x, KNOB.y);
      await page.mouse.down();
      await page.mouse.move(KNOB.x, KNOB.y - 45, { steps: 5 });
      assert.equal(await driveText(page), "10.0");
      await page.mouse.wheel(0, -100);
      await page.waitForFunction(() => document.querySelector("#driveValue").textContent === "10.1");
      await settle(page);
      assert.deepEqual(await gestures(page), ["begin drive"]);      // still the drag's gesture
      await page.mouse.move(KNOB.x, KNOB.y - 90, { steps: 5 });
      assert.equal(await driveText(page), "20.1");
      await page.mouse.up();
      await settle(page);
      assert.deepEqual(await gestures(page), ["begin drive", "end drive"]);
    });
  });

  test("a move without any button held ends the drag, as when the release was never seen", async () => {
    await withPage({}, async (page) => {
      await page.mouse.move(KNOB.x, KNOB.y);
      await page.mouse.down();
      await page.mouse.move(KNOB.x, KNOB.y - 45, { steps: 5 });
      await page.$eval("#knob", (knob) => knob.dispatchEvent(new PointerEvent("pointermove", {
        pointerId: 1, pointerType: "mouse", isPrimary: true, buttons: 0, clientX: 150, clientY: 100, bubbles: true,
      })));
      await settle(page);
      assert.deepEqual(await gestures(page), ["begin drive", "end drive"]);
      await page.mouse.move(KNOB.x, KNOB.y - 90, { steps: 5 });
      await page.mouse.up();
      await settle(page);
      assert.equal(await driveText(page), "10.0");
      assert.deepEqual(await gestures(page), ["begin drive", "end drive"]);
    });
  });

  test("the release counts as the last move, when the moves before it were lost", async () => {
    await withPage({}, async (page) => {
      await page.mouse.move(KNOB.x, KNOB.y);
      await page.mouse.down();
      await page.mouse.move(KNOB.x, KNOB.y - 45, { steps: 5 });
      // A busy web view let the pointer go 45 pixels further without a move in between.
      await page.$eval("#knob", (knob) => knob.dispatchEvent(new PointerEvent("pointerup", {
        pointerId: 1, pointerType: "mouse", isPrimary: true, buttons: 0, clientX: 150, clientY: 106, bubbles: true,
      })));
      await settle(page);
      assert.equal(await driveText(page), "20.0");
      assert.deepEqual(await gestures(page), ["begin drive", "end drive"]);
      await page.mouse.up();
      await settle(page);
      assert.equal(await driveText(page), "20.0");
    });
  });

  test("closing the page in the middle of a drag ends the drive gesture", async () => {
    const page = await openPage(env);
    try {
      await page.mouse.move(KNOB.x, KNOB.y);
      await page.mouse.down();
      await page.mouse.move(KNOB.x, KNOB.y - 45, { steps: 5 });
      await settle(page);
      await page.goto("about:blank");
      const sent = page.record.filter((e) => e.kind === "native" && /Gesture$/.test(e.name))
        .map((e) => `${e.name} ${e.params[0]}`);
      assert.deepEqual(sent, ["beginGesture drive", "endGesture drive"]);
    } finally {
      await page.closeAll();
    }
  });
});

describe("wheel", () => {
  const cases = [
    { name: "up raises by 0.1", dx: 0, dy: -100, want: "50.1" },
    { name: "down lowers by 0.1", dx: 0, dy: 100, want: "49.9" },
    { name: "without vertical movement lowers by 0.1", dx: 60, dy: 0, want: "49.9" },
  ];
  for (const c of cases) {
    test(c.name, async () => {
      await withPage({}, async (page) => {
        await setParameter(page, "drive", 50);
        await clearLog(page);
        // Seen last, after the knob's own handler: whether the wheel was kept from scrolling
        // anything (the page itself cannot scroll, so its scroll position would tell nothing).
        await page.evaluate(() => {
          if (!window.wheelDefaultPrevented)
            window.addEventListener("wheel", (e) => window.wheelDefaultPrevented.push(e.defaultPrevented), { passive: false });
          window.wheelDefaultPrevented = [];
        });
        await page.mouse.move(KNOB.x, KNOB.y);
        await page.mouse.wheel(c.dx, c.dy);
        await page.waitForFunction((w) => document.querySelector("#driveValue").textContent === w, c.want);
        await settle(page);
        assert.deepEqual(await gestures(page), ["begin drive", "end drive"]);
        assert.deepEqual(await page.evaluate(() => window.wheelDefaultPrevented), [true]);
      });
    });
  }
});

describe("reset", () => {
  const cases = [];
  for (const [mode, neutral] of [[0, "0.0"], [1, "0.0"], [2, "50.0"]])
    for (const how of ["Control-click", "Meta-click", "double click"])
      cases.push({ mode, neutral, how });
  test("Ctrl/Cmd-click and double click set the neutral drive of each mode, as one gesture", async () => {
    await withPage({}, async (page) => {
      for (const c of cases) {
        await setParameter(page, "mode", c.mode);
        await setParameter(page, "drive", 33.3);
        await settle(page);
        await clearLog(page);
        await page.mouse.move(KNOB.x, KNOB.y);
        if (c.how === "double click") {
          await page.mouse.dblclick(KNOB.x, KNOB.y);
        } else {
          const key = c.how === "Control-click" ? "Control" : "Meta";
          await page.keyboard.down(key);
          await page.mouse.click(KNOB.x, KNOB.y);
          await page.keyboard.up(key);
        }
        await settle(page);
        const label = `${c.how} in mode ${c.mode}`;
        assert.equal(await driveText(page), c.neutral, label);
        assert.deepEqual(await gestures(page), ["begin drive", "end drive"], label);
      }
    });
  });

  test("a mode change leaves drive alone", async () => {
    await withPage({}, async (page) => {
      await setParameter(page, "drive", 12.3);
      await page.click(".mode[data-mode='2']");
      await settle(page);
      assert.equal(await driveText(page), "12.3");
      assert.deepEqual(await page.evaluate(() => window.__standIn.sets("drive")), []);
    });
  });
});

describe("keys", () => {
  const cases = [
    { key: "ArrowUp", shift: false, from: 10, want: "15.0", steps: ["11.0", "12.0", "13.0", "14.0", "15.0"] },
    { key: "ArrowRight", shift: false, from: 10, want: "15.0" },
    { key: "ArrowDown", shift: false, from: 10, want: "5.0" },
    { key: "ArrowLeft", shift: false, from: 10, want: "5.0" },
    { key: "ArrowUp", shift: true, from: 10, want: "10.5", steps: ["10.1", "10.2", "10.3", "10.4", "10.5"] },
    { key: "ArrowDown", shift: true, from: 0.2, want: "0.0" },
    { key: "ArrowUp", shift: false, from: 98, want: "100.0" },
  ];
  for (const c of cases) {
    test(`holding ${c.shift ? "Shift+" : ""}${c.key} from ${c.from}: one gesture, steps of ${c.shift ? "0.1" : "1"}`, async () => {
      await withPage({}, async (page) => {
        await setParameter(page, "drive", c.from);
        await page.focus("#knob");
        await settle(page);
        await clearLog(page);
        if (c.shift) await page.keyboard.down("Shift");
        const seen = [];
        for (let i = 0; i < 5; i++) {            // the second and later downs are auto-repeats
          await page.keyboard.down(c.key);
          seen.push(await driveText(page));
        }
        assert.deepEqual(await gestures(page), ["begin drive"]);
        await page.keyboard.up(c.key);
        if (c.shift) await page.keyboard.up("Shift");
        await settle(page);
        assert.equal(await driveText(page), c.want);
        if (c.steps) assert.deepEqual(seen, c.steps);
        assert.deepEqual(await gestures(page), ["begin drive", "end drive"]);
      });
    });
  }

  test("other keys are left alone", async () => {
    await withPage({}, async (page) => {
      await setParameter(page, "drive", 10);
      await page.focus("#knob");
      await clearLog(page);
      for (const key of ["PageUp", "Home", "a", "Enter"])
        await page.keyboard.press(key);
      await settle(page);
      assert.equal(await driveText(page), "10.0");
      assert.deepEqual(await gestures(page), []);
    });
  });

  test("the knob losing focus ends a held key's gesture", async () => {
    await withPage({}, async (page) => {
      await page.focus("#knob");
      await page.keyboard.down("ArrowUp");
      await page.evaluate(() => document.querySelector("#knob").blur());
      await settle(page);
      assert.deepEqual(await gestures(page), ["begin drive", "end drive"]);
      await page.keyboard.up("ArrowUp");
    });
  });
});
