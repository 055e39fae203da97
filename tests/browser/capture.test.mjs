import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { calls, cmds, screenshot, startBrowser } from "./harness.mjs";

let browser;
before(async () => (browser = await startBrowser()));
after(async () => browser.close());

const T0 = Date.parse("2025-03-05T12:00:00Z");

async function openCapture(options = {}) {
  const opened = await browser.open({ label: "capture", clock: T0 - 10_000, ...options });
  await opened.page.clock.pauseAt(T0);
  await opened.page.clock.runFor(20);
  return opened;
}

const panelClass = (page) => page.locator(".capture").getAttribute("class");

describe("capture panel", () => {
  it("floats on a transparent window, follows the theme and never checks for updates", async () => {
    const { page, errors } = await openCapture();
    assert.equal(await page.evaluate(() => document.documentElement.dataset.window), "capture");
    const backgrounds = await page.evaluate(() =>
      [document.documentElement, document.body].map((node) => getComputedStyle(node).backgroundColor),
    );
    assert.deepEqual(backgrounds, ["rgba(0, 0, 0, 0)", "rgba(0, 0, 0, 0)"]);
    // Measured once the panel's entry has played: while it plays the panel is moved and scaled.
    await page.locator(".capture").evaluate((node) => Promise.all(node.getAnimations().map((played) => played.finished)));
    const box = await page.locator(".capture").boundingBox();
    assert.deepEqual([box.x, box.y, box.width], [6, 6, 628]);
    assert.equal(await page.locator(".capture__hint").innerText(), "Ctrl / Shift + Enter to stash\n·\nEsc to cancel");
    assert.equal(await page.locator(".capture__input").evaluate((node) => node === document.activeElement), true);
    assert.deepEqual((await cmds(page)).sort(), ["get_save_status", "get_theme", "shell:window.set_backdrop"]);
    assert.deepEqual(errors, []);
  });

  it("says when a stash could not be saved and stays open until Escape", async () => {
    const reason = "the store file cannot be read: Permission denied";
    for (const theme of ["light", "dark"]) {
      const { page, context, errors } = await openCapture({ saveFailure: reason, colorScheme: theme });
      const notice = page.getByRole("status");
      await page.waitForFunction(() => document.querySelector(".capture__notice")?.textContent !== "");
      assert.match(await notice.innerText(), /^Changes are not being saved\. The store file cannot be read: Permission denied\./);
      await page.keyboard.type("buy oat milk");
      await page.keyboard.press("Control+Enter");
      await page.clock.runFor(110);
      await page.waitForFunction(() => document.querySelector(".capture__notice")?.textContent.includes("That thought"));
      assert.match(await notice.innerText(), /That thought is not saved to disk\. The store file cannot be read/);
      assert.match(await notice.innerText(), /It stays in your box while Brenlo is open\n·\nEsc to close/);
      assert.equal(await page.locator(".capture__input").inputValue(), "");
      assert.equal(await page.locator(".capture__input").evaluate((node) => node === document.activeElement), true);
      assert.ok(!(await cmds(page)).includes("close_capture"));
      // The panel keeps within the capture window's 110 pixels.
      const box = await page.locator(".capture").boundingBox();
      assert.ok(box.y + box.height <= 110 - 6, `panel ends at ${box.y + box.height}`);
      await screenshot(page, `capture-not-saved-${theme}`);

      await page.keyboard.press("Escape");
      await page.clock.runFor(110);
      await page.waitForFunction(() => window.__fakeHost.cmds().includes("close_capture"));
      assert.deepEqual(await calls(page, "add_later_item"), [{ text: "buy oat milk" }]);
      assert.deepEqual(errors, []);
      await context.close();
    }
  });

  it("keeps a thought too long to stash, with one line saying how long it is", async () => {
    for (const theme of ["light", "dark"]) {
      const { page, context, errors } = await openCapture({ colorScheme: theme });
      const field = page.locator(".capture__input");
      await field.fill(`Plan the trip: ${"a".repeat(10_397)}`);
      await page.keyboard.press("Control+Enter");
      await page.clock.runFor(200);
      assert.match(await panelClass(page), /is-entering/);
      assert.equal(
        await page.getByRole("status").filter({ hasText: "characters" }).innerText(),
        "This thought is 10,412 characters; the limit is 10,000.",
      );
      assert.equal(await page.locator(".capture__hint").innerText(), "This thought is 10,412 characters; the limit is 10,000.\n·\nEsc to cancel");
      assert.equal(await field.evaluate((node) => node === document.activeElement), true);
      assert.equal((await field.inputValue()).length, 10_412);
      assert.deepEqual(await calls(page, "add_later_item"), []);
      assert.ok(!(await cmds(page)).includes("close_capture"));
      const box = await page.locator(".capture").boundingBox();
      assert.ok(box.y + box.height <= 110 - 6, `panel ends at ${box.y + box.height}`);
      await screenshot(page, `capture-over-limit-${theme}`);

      // Near the limit the count shows at the row's end, and the thought goes.
      await field.fill("a".repeat(9_700));
      assert.equal(await page.locator(".capture__count").innerText(), "9,700 of 10,000 characters");
      await screenshot(page, `capture-near-limit-${theme}`);
      await page.keyboard.press("Control+Enter");
      await page.clock.runFor(110);
      await page.waitForFunction(() => window.__fakeHost.cmds().includes("close_capture"));
      assert.equal((await calls(page, "add_later_item")).length, 1);
      assert.deepEqual(errors, []);
      await context.close();
    }
  });

  it("stashes the trimmed text with Ctrl+Enter after the 110 ms fade, then closes", async () => {
    const { page } = await openCapture();
    await page.keyboard.type("  call the   plumber  ");
    await page.keyboard.press("Enter");
    assert.match(await panelClass(page), /is-entering/);
    await page.keyboard.press("Control+Enter");
    assert.match(await panelClass(page), /is-leaving/);
    await page.clock.runFor(109);
    assert.deepEqual(await calls(page, "add_later_item"), []);
    await page.clock.runFor(1);
    await page.waitForFunction(() => window.__fakeHost.cmds().includes("close_capture"));
    assert.deepEqual(await calls(page, "add_later_item"), [{ text: "call the   plumber" }]);
    assert.deepEqual((await cmds(page)).slice(-2), ["add_later_item", "close_capture"]);
    await page.waitForFunction(() => document.querySelector(".capture")?.classList.contains("is-entering"));
  });

  it("Shift+Enter stashes; blank text and Escape only close; capture-opened starts afresh", async () => {
    const { page } = await openCapture();
    const field = page.locator(".capture__input");
    await field.fill("buy stamps");
    await field.press("Shift+Enter");
    await page.clock.runFor(110);
    await page.waitForFunction(() => window.__fakeHost.cmds().filter((cmd) => cmd === "close_capture").length === 1);

    await page.evaluate(() => window.__fakeHost.emit("capture-opened", null));
    await page.clock.runFor(20);
    assert.equal(await field.inputValue(), "");
    await field.fill("   ");
    await field.press("Control+Enter");
    await page.clock.runFor(110);
    await page.waitForFunction(() => window.__fakeHost.cmds().filter((cmd) => cmd === "close_capture").length === 2);

    await field.fill("never mind");
    await field.press("Escape");
    await page.clock.runFor(110);
    await page.waitForFunction(() => window.__fakeHost.cmds().filter((cmd) => cmd === "close_capture").length === 3);
    assert.equal(await field.inputValue(), "never mind", "the text stays until the next opening");
    assert.deepEqual(await calls(page, "add_later_item"), [{ text: "buy stamps" }]);

    await page.locator("body").click({ position: { x: 300, y: 100 } });
    await page.evaluate(() => window.__fakeHost.emit("capture-opened", null));
    await page.clock.runFor(20);
    assert.equal(await field.inputValue(), "");
    assert.equal(await field.evaluate((node) => node === document.activeElement), true);
  });

  for (const theme of ["light", "dark"]) {
    it(`looks right in ${theme}`, async () => {
      const { page, context } = await openCapture({ colorScheme: theme });
      await page.clock.runFor(200);
      const surface = await page.locator(".capture").evaluate((node) => getComputedStyle(node).backgroundColor);
      assert.equal(surface, theme === "dark" ? "rgb(32, 36, 42)" : "rgb(255, 253, 248)");
      await screenshot(page, `capture-empty-${theme}`);
      await page.keyboard.type("Ask Priya about the venue deposit");
      await screenshot(page, `capture-typed-${theme}`);
      await context.close();
    });
  }
});
