import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { calls, screenshot, startBrowser } from "./harness.mjs";

const T0 = Date.parse("2025-03-05T12:00:00Z");
const doneTask = (n, title, completedAt) => ({
  id: `00000000-0000-4000-8000-0000000000d${n}`,
  title,
  status: "done",
  createdAt: "2025-03-04T08:00:00+00:00",
  ...(completedAt ? { completedAt } : {}),
  fromLater: false,
});
const doneTasks = [
  doneTask(1, "Draft the quarterly report summary", "2025-03-05T08:07:00+00:00"),
  doneTask(2, "Reply to Sam", "2025-03-04T16:42:00+00:00"),
  doneTask(3, "Book the dentist", "2025-03-03T09:15:00Z"),
];

let browser;
before(async () => (browser = await startBrowser()));
after(async () => browser.close());

describe("Done view", () => {
  it("lists finished tasks with local completion times and clears them with two taps", async () => {
    const { page, errors } = await browser.open({ clock: T0 - 10_000, state: { currentTask: null, laterItems: [], doneTasks } });
    await page.clock.pauseAt(T0);
    await page.getByRole("tab", { name: "Done" }).click();
    await page.locator(".donerow").first().waitFor();
    const times = (await page.locator(".donerow__time").allTextContents()).map((text) => text.replace(/\s/g, " "));
    assert.deepEqual(times, ["Mar 5, 9:07 AM", "Mar 4, 5:42 PM", "Mar 3, 10:15 AM"]); // Europe/Berlin

    const clear = page.locator(".done__bar .linkbtn");
    await clear.click();
    assert.equal(await clear.textContent(), "Tap again to clear all");
    await page.clock.runFor(2999);
    assert.equal(await clear.textContent(), "Tap again to clear all");
    await page.clock.runFor(1);
    assert.equal(await clear.textContent(), "Clear all");
    assert.deepEqual(await calls(page, "clear_done_tasks"), []);

    await clear.click();
    await page.clock.runFor(1500);
    await clear.click();
    await page.getByText("Nothing yet.").waitFor();
    assert.deepEqual(await calls(page, "clear_done_tasks"), [{}]);
    assert.equal(await page.locator(".done__bar .linkbtn").count(), 0);
    assert.equal(await page.locator(".done__note").count(), 0);
    assert.deepEqual(errors, []);
  });

  for (const theme of ["light", "dark"]) {
    it(`looks right in ${theme}`, async () => {
      // On the day the tasks were done: the core prunes what is a week old.
      const { page, context } = await browser.open({ clock: T0, colorScheme: theme, state: { currentTask: null, laterItems: [], doneTasks } });
      await page.getByRole("tab", { name: "Done" }).click();
      await page.locator(".donerow").first().waitFor();
      await page.locator(".done__bar .linkbtn").click();
      await page.mouse.move(0, 0);
      await screenshot(page, `done-list-${theme}`);
      await context.close();
      const empty = await browser.open({ colorScheme: theme });
      await empty.page.getByRole("tab", { name: "Done" }).click();
      await screenshot(empty.page, `done-empty-${theme}`);
      await empty.context.close();
    });
  }
});
