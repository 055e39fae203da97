import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { calls, screenshot, startBrowser } from "./harness.mjs";

const item = (n, text, status = "pending") => ({
  id: `00000000-0000-4000-8000-0000000000a${n}`,
  text,
  status,
  createdAt: "2025-03-05T08:0" + n + ":00+00:00",
});
const items = [item(1, "Call the bank about the card"), item(2, "Buy stamps"), item(3, "Old idea", "dropped"), item(4, "Look up train times for Friday")];
const state = (fields) => ({ currentTask: null, laterItems: items, doneTasks: [], ...fields });

let browser;
before(async () => (browser = await startBrowser()));
after(async () => browser.close());

const texts = (page) => page.locator(".itemcard__text").allTextContents();

describe("Later view", () => {
  it("lists pending thoughts newest first", async () => {
    const { page } = await browser.open({ state: state() });
    await page.locator(".itemcard").first().waitFor();
    assert.deepEqual(await texts(page), ["Look up train times for Friday", "Buy stamps", "Call the bank about the card"]);
    assert.equal(await page.locator(".later__cue--foot").textContent(), "Ctrl+Shift+Space to stash another");
  });

  it("keeps an edit past the limit open with its text and a line under it, counting as the core does", async () => {
    const { page, errors } = await browser.open({ state: state() });
    const edit = page.locator(".itemcard__edit");
    const line = page.locator("#itemcard-length [role=status]");
    await page.getByText("Buy stamps").click();
    await edit.fill("😀".repeat(10_001));
    await edit.press("Enter");
    assert.equal(await line.textContent(), "This thought is 10,001 characters; the limit is 10,000.");
    assert.equal(await edit.inputValue(), "😀".repeat(10_001));
    assert.equal(await edit.getAttribute("aria-describedby"), "itemcard-length");
    assert.deepEqual(await calls(page, "edit_later_item"), []);
    await screenshot(page, "later-over-limit-light");
    await page.evaluate(() => (document.documentElement.dataset.theme = "dark"));
    await screenshot(page, "later-over-limit-dark");
    await page.evaluate(() => (document.documentElement.dataset.theme = "light"));

    // At the limit, white space around it aside, the core takes it.
    await edit.fill(` ${"😀".repeat(10_000)} `);
    assert.equal(await line.textContent(), "");
    await edit.press("Enter");
    await edit.waitFor({ state: "detached" });
    assert.equal((await calls(page, "edit_later_item")).length, 1);
    assert.deepEqual(errors, []);
  });

  it("edits in place: Enter saves trimmed, Escape discards, a click elsewhere saves", async () => {
    const { page, errors } = await browser.open({ state: state() });
    const edit = page.locator(".itemcard__edit");

    await page.getByText("Buy stamps").click();
    assert.equal(await edit.evaluate((node) => node === document.activeElement && node.spellcheck === false), true);
    await edit.fill("  Buy stamps and envelopes ");
    await edit.press("Enter");
    await page.getByText("Buy stamps and envelopes").waitFor();
    assert.equal(await edit.count(), 0);

    await page.getByText("Call the bank about the card").click();
    await edit.fill("Never mind");
    await edit.press("Escape");
    assert.equal(await edit.count(), 0);
    assert.equal(await page.getByText("Call the bank about the card").count(), 1);

    await page.getByText("Look up train times for Friday").click();
    await edit.fill("   ");
    await edit.press("Enter");
    assert.equal(await page.getByText("Look up train times for Friday").count(), 1, "emptying never deletes");

    await page.getByText("Look up train times for Friday").click();
    await edit.fill("Train times for Saturday");
    await page.locator(".later__head").click();
    await page.getByText("Train times for Saturday").waitFor();

    assert.deepEqual(await calls(page, "edit_later_item"), [
      { id: items[1].id, text: "Buy stamps and envelopes" },
      { id: items[3].id, text: "Train times for Saturday" },
    ]);
    assert.deepEqual(errors, []);
  });

  it("lets Enter confirm an input-method composition without ending the edit", async () => {
    const { page } = await browser.open({ state: state() });
    await page.getByText("Buy stamps").click();
    const edit = page.locator(".itemcard__edit");
    await edit.fill("");
    const cdp = await page.context().newCDPSession(page);
    await cdp.send("Input.imeSetComposition", { text: "きって", selectionStart: 3, selectionEnd: 3 });
    // The Enter that confirms the composition, as an input method delivers it.
    await cdp.send("Input.dispatchKeyEvent", { type: "rawKeyDown", key: "Enter", code: "Enter", windowsVirtualKeyCode: 229 });
    await cdp.send("Input.insertText", { text: "切手" });
    await cdp.send("Input.dispatchKeyEvent", { type: "keyUp", key: "Enter", code: "Enter", windowsVirtualKeyCode: 13 });
    assert.equal(await edit.count(), 1, "the composition Enter does not end the edit");
    assert.equal(await edit.inputValue(), "切手");
    // WebKit reports the confirming Enter with isComposing false but keyCode 229.
    await edit.evaluate((node) => {
      const event = new KeyboardEvent("keydown", { key: "Enter", bubbles: true, cancelable: true });
      Object.defineProperty(event, "keyCode", { value: 229 });
      node.dispatchEvent(event);
    });
    assert.equal(await edit.count(), 1);
    await edit.press("Enter");
    await page.getByText("切手").waitFor();
    assert.deepEqual(await calls(page, "edit_later_item"), [{ id: items[1].id, text: "切手" }]);
  });

  it("Do now promotes a thought into focus mode; Drop removes one", async () => {
    const { page } = await browser.open({ state: state() });
    await page.locator(".itemcard", { hasText: "Buy stamps" }).getByRole("button", { name: "Drop" }).click();
    await page.getByText("Buy stamps").waitFor({ state: "detached" });
    await page.locator(".itemcard", { hasText: "Call the bank" }).getByRole("button", { name: "Do now" }).click();
    await page.locator("h1.now__task").waitFor();
    assert.equal(await page.locator("h1.now__task").textContent(), "Call the bank about the card");
    assert.equal(await page.locator(".tabs").count(), 0);
    await page.getByRole("button", { name: "← Back" }).click();
    await page.locator(".tabs").waitFor();
    assert.equal(await page.locator(".tab--active").textContent(), "Box");
    assert.equal((await texts(page))[0], "Call the bank about the card", "a set-aside task returns to the top");
  });

  it("sends the reminder setting on every change and reads it again when shown anew", async () => {
    const { page } = await browser.open({ state: state(), reminder: { enabled: true, time: "07:30" } });
    const checkbox = page.locator(".reminder__toggle input");
    await page.waitForFunction(() => document.querySelector(".reminder__time")?.value === "07:30");
    assert.equal(await checkbox.isChecked(), true);
    await page.getByText("Daily reminder at").click();
    assert.equal(await checkbox.isChecked(), false);
    await page.locator(".reminder__time").fill("08:45");
    assert.deepEqual(await calls(page, "set_reminder"), [
      { enabled: false, time: "07:30" },
      { enabled: false, time: "08:45" },
    ]);
    await page.getByRole("tab", { name: "Done" }).click();
    await page.getByRole("tab", { name: "Box" }).click();
    await page.locator(".reminder__time").waitFor();
    assert.equal(await page.locator(".reminder__time").inputValue(), "08:45");

    // Changed meanwhile from elsewhere (the command line): the Box shown anew shows it.
    await page.getByRole("tab", { name: "Done" }).click();
    await page.evaluate(() => window.__brenloCore({ cmd: "set_reminder", args: { enabled: true, time: "09:10" }, now: Date.now() }));
    await page.getByRole("tab", { name: "Box" }).click();
    await page.waitForFunction(() => document.querySelector(".reminder__time")?.value === "09:10");
    assert.equal(await checkbox.isChecked(), true);
  });

  it("shows a calm notice while changes are not being saved, gone once a save works", async () => {
    for (const theme of ["light", "dark"]) {
      const { page, context, errors } = await browser.open({ state: state(), colorScheme: theme, saveFailure: "the disk is full" });
      const notice = page.locator(".app").getByRole("status");
      await page.waitForFunction(() => document.querySelector(".savenotice")?.textContent !== "");
      assert.equal(await notice.innerText(), "Changes are not being saved\nThe disk is full. Your changes are kept while Brenlo stays open.");
      await screenshot(page, `save-notice-${theme}`);
      // Still there in focus mode.
      await page.locator(".itemcard", { hasText: "Buy stamps" }).getByRole("button", { name: "Do now" }).click();
      await page.locator("h1.now__task").waitFor();
      assert.match(await notice.innerText(), /^Changes are not being saved/);
      await page.evaluate(() => (window.__fakeHost.saveFailure = null));
      await page.getByRole("button", { name: "No limit" }).click();
      await page.waitForFunction(() => document.querySelector(".savenotice")?.textContent === "");
      assert.deepEqual(errors, []);
      await context.close();
    }
  });

  for (const theme of ["light", "dark"]) {
    it(`looks right in ${theme}`, async () => {
      const { page, context } = await browser.open({ state: state(), colorScheme: theme, reminder: { enabled: true, time: "18:00" } });
      await page.locator(".itemcard").first().waitFor();
      await page.locator(".itemcard").nth(1).locator(".itemcard__text").hover();
      await screenshot(page, `later-list-${theme}`);
      await page.getByText("Buy stamps").click();
      await screenshot(page, `later-editing-${theme}`);
      await context.close();

      const empty = await browser.open({ colorScheme: theme });
      await empty.page.locator(".later__empty").waitFor();
      await screenshot(empty.page, `later-empty-${theme}`);
      await empty.context.close();
    });
  }
});
