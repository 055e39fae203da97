import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { screenshot, startBrowser } from "./harness.mjs";

let browser;
before(async () => (browser = await startBrowser()));
after(async () => browser.close());

const gnome = {
  kind: "bind",
  keys: "Ctrl+Shift+Space",
  page: "Settings → Keyboard → View and Customize Shortcuts → Custom Shortcuts",
  command: "brenlo capture",
};
const cmds = (page) => page.evaluate(() => window.__fakeHost.cmds());

describe("the stash cue where no shortcut is set", () => {
  for (const colorScheme of ["light", "dark"]) {
    it(`offers GNOME's fix as a button reached from the keyboard (${colorScheme})`, async () => {
      const { page, errors } = await browser.open({ shortcutLabel: null, shortcutFix: gnome, colorScheme });
      const cue = page.locator(".later__cue .stashcue");
      const button = page.getByRole("button", { name: "Set Ctrl+Shift+Space" });
      await button.waitFor();
      assert.equal(await cue.textContent(), "No shortcut is set for stashing. Set Ctrl+Shift+Space");
      await screenshot(page, `shortcut-cue-${colorScheme}`);

      // Tab by Tab from the top of the page, as a keyboard user gets there.
      let reached = false;
      for (let presses = 0; presses < 12 && !reached; presses++) {
        await page.keyboard.press("Tab");
        reached = await button.evaluate((node) => node === document.activeElement);
      }
      assert.ok(reached, "the button is not in the Tab order");
      await page.keyboard.press("Enter");
      await page.locator(".later__cue kbd").waitFor();
      assert.equal(await cue.textContent(), "Ctrl+Shift+Space to stash the first stray thought");
      // The keyboard stays on the cue, which a screen reader then reads out.
      assert.equal(await cue.evaluate((node) => node === document.activeElement), true);
      assert.equal((await cmds(page)).filter((cmd) => cmd === "shell:shortcut.bind").length, 1);
      assert.deepEqual(errors, []);
    });
  }

  it("names the holder of taken keys in the focus view, with no way to overwrite it", async () => {
    const { page } = await browser.open({
      shortcutLabel: null,
      shortcutFix: gnome,
      shortcutBind: { outcome: "taken", keys: "", holder: "Switch windows" },
      state: {
        currentTask: { id: "t", title: "Write the headings", status: "active", createdAt: "2025-03-05T09:00:00+00:00", timerMinutes: 0, timerStartedAt: "2025-03-05T09:00:00+00:00", fromLater: false },
        laterItems: [],
        doneTasks: [],
      },
      colorScheme: "dark",
    });
    await page.getByRole("button", { name: "Set Ctrl+Shift+Space" }).click();
    const hint = page.locator(".now__hint");
    await hint.getByText(/already used/).waitFor();
    assert.equal(
      await hint.textContent(),
      "Ctrl+Shift+Space is already used by “Switch windows”. Give other keys to brenlo capture in " +
        "Settings → Keyboard → View and Customize Shortcuts → Custom Shortcuts.",
    );
    assert.equal(await page.locator(".stashcue__fix").count(), 0);
    await screenshot(page, "shortcut-taken-dark");
  });

  it("elsewhere names the desktop's page and the command, with no button", async () => {
    const { page } = await browser.open({
      shortcutLabel: null,
      shortcutFix: { kind: "settings", keys: "Ctrl+Shift+Space", page: "Settings → Keyboard → Application Shortcuts", command: "brenlo capture" },
    });
    const cue = page.locator(".later__cue .stashcue");
    await cue.getByText(/Application Shortcuts/).waitFor();
    assert.equal(
      await cue.textContent(),
      "No shortcut is set for stashing. Give keys to brenlo capture in Settings → Keyboard → Application Shortcuts.",
    );
    assert.equal(await page.locator(".stashcue__fix").count(), 0);
    await screenshot(page, "shortcut-settings-light");
  });
});
