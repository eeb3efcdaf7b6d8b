// Outside the plug-in: without a platform the page works on its own and never calls the native
// side.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { startBrowser, openPage, settle, driveText } from "./support/harness.mjs";

let env;
before(async () => { env = await startBrowser(); });
after(async () => { await env?.close(); });

const cases = [
  { name: "no native bridge at all", standIn: false },
  { name: "an empty platform list", config: { platform: [] } },
  { name: "no platform list", config: { platform: null } },
];

for (const c of cases) {
  test(`standalone with ${c.name}: controls work, no native call is made`, async () => {
    const page = await openPage(env, { standIn: c.standIn ?? true, config: c.config ?? {} });
    try {
      await page.mouse.move(150, 196);
      await page.mouse.down();
      await page.mouse.move(150, 151, { steps: 5 });
      await page.mouse.up();
      await page.click("#bypass");
      await page.click("#seal");
      await page.click("#support");
      await settle(page);
      assert.equal(await page.$eval("#bypass", (b) => b.classList.contains("on")), true);
      assert.ok(Number(await driveText(page)) > 0);
      const invokes = page.record.filter((e) => e.kind === "native");
      assert.deepEqual(invokes, []);
      if (c.standIn !== false)
        assert.ok(page.record.some((e) => e.kind === "relay" && e.name === "bypass"));
      assert.deepEqual(page.problems, []);
    } finally {
      await page.closeAll();
    }
  });
}
