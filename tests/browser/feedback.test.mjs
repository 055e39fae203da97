import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { calls, screenshot, startBrowser } from "./harness.mjs";

let browser;
before(async () => (browser = await startBrowser()));
after(async () => browser.close());

const T0 = Date.parse("2025-03-05T12:00:00Z");

async function openSheet(options = {}) {
  const opened = await browser.open({ clock: T0 - 10_000, hold: ["send_feedback"], ...options });
  await opened.page.clock.pauseAt(T0);
  await opened.page.getByRole("button", { name: "Send feedback" }).click();
  await opened.page.clock.runFor(30);
  return opened;
}

const sendButton = (page) => page.locator(".sheet__actions .pill:not(.pill--ghost)");

describe("feedback sheet", () => {
  it("goes from idle through sending and error to sent, then closes and resets", async () => {
    const { page, errors } = await openSheet();
    const input = page.locator(".sheet__input");
    assert.equal(await input.evaluate((node) => node === document.activeElement), true, "focused after 30 ms");
    assert.equal(await sendButton(page).isDisabled(), true);

    await page.getByRole("button", { name: "Bug" }).click();
    await input.fill("  The timer froze\nafter sleep  ");
    await page.keyboard.press("Control+Enter");
    await page.keyboard.press("Control+Enter");
    assert.equal(await sendButton(page).textContent(), "Sending…");
    assert.equal(await sendButton(page).isDisabled(), true);
    assert.deepEqual(await calls(page, "send_feedback"), [{ message: "The timer froze\nafter sleep", kind: "bug", locale: "en-US" }]);

    await page.evaluate(() => window.__fakeHost.release("send_feedback", "Feedback service answered 502."));
    await page.locator(".sheet__error").waitFor();
    assert.equal(await page.locator(".sheet__error").textContent(), "Couldn't send. Check your connection and try again.");
    assert.equal(await input.inputValue(), "  The timer froze\nafter sleep  ");

    await input.press("Shift+Enter");
    await page.locator(".sheet__error").waitFor({ state: "detached" });
    await page.evaluate(() => window.__fakeHost.release("send_feedback"));
    await page.getByText("Thanks — sent.").waitFor();
    await page.clock.runFor(1099);
    assert.equal(await page.locator(".sheet").count(), 1);
    await page.clock.runFor(1);
    assert.equal(await page.locator(".sheet").count(), 0);

    await page.getByRole("button", { name: "Send feedback" }).click();
    assert.equal(await page.locator(".sheet__input").inputValue(), "");
    assert.equal(await page.locator(".chip--on").textContent(), "General");
    assert.deepEqual(errors, []);
  });

  it("closes on a press on the backdrop, but not for a drag that starts in the card", async () => {
    const { page } = await openSheet();
    const card = await page.locator(".sheet__card").boundingBox();
    await page.mouse.move(card.x + 20, card.y + 20);
    await page.mouse.down();
    await page.mouse.move(5, 5);
    await page.mouse.up();
    assert.equal(await page.locator(".sheet").count(), 1);
    await page.mouse.move(5, 600);
    await page.mouse.down();
    assert.equal(await page.locator(".sheet").count(), 0, "closing reacts to the press");
    await page.mouse.up();

    await page.getByRole("button", { name: "Send feedback" }).click();
    await page.clock.runFor(30);
    await page.keyboard.press("Escape");
    assert.equal(await page.locator(".sheet").count(), 0);
  });

  it("opens over focus mode on open-feedback", async () => {
    const task = { id: "t", title: "Write the headings", status: "active", createdAt: new Date(T0).toISOString(), timerMinutes: 0 };
    const { page } = await browser.open({ state: { currentTask: task, laterItems: [], doneTasks: [] } });
    await page.locator(".now").waitFor();
    await page.evaluate(() => window.__fakeHost.emit("open-feedback", null));
    await page.locator(".sheet__card").waitFor();
    assert.equal(await page.locator(".now").count(), 1);
  });

  for (const theme of ["light", "dark"]) {
    it(`looks right in ${theme}`, async () => {
      const { page, context } = await openSheet({ colorScheme: theme });
      await page.locator(".sheet__input").fill("Love the calm colours. A keyboard shortcut for Mark done would help.");
      await page.getByRole("button", { name: "Idea" }).click();
      await page.mouse.move(0, 0);
      await screenshot(page, `feedback-idle-${theme}`);
      await sendButton(page).click();
      await screenshot(page, `feedback-sending-${theme}`);
      await page.evaluate(() => window.__fakeHost.release("send_feedback", "offline"));
      await page.locator(".sheet__error").waitFor();
      await screenshot(page, `feedback-error-${theme}`);
      await sendButton(page).click();
      await page.evaluate(() => window.__fakeHost.release("send_feedback"));
      await page.locator(".sheet__done").waitFor();
      await screenshot(page, `feedback-sent-${theme}`);
      await context.close();
    });
  }
});
