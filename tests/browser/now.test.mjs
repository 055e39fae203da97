import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { calls, screenshot, startBrowser } from "./harness.mjs";

// The clock is installed at T0 - 10 s and paused at T0 once the page has loaded.
const T0 = Date.parse("2025-03-05T09:00:00Z");
const START = T0 - 10_000;
const iso = (millis) => new Date(millis).toISOString().replace("Z", "+00:00");
const task = (fields) => ({
  id: "11111111-1111-4111-8111-111111111111",
  title: "Write the headings",
  status: "active",
  createdAt: iso(T0 - 125_000),
  fromLater: false,
  ...fields,
});
const state = (fields) => ({ currentTask: null, laterItems: [], doneTasks: [], ...fields });

let browser;
before(async () => (browser = await startBrowser()));
after(async () => browser.close());

describe("Now view", () => {
  it("names a task, times it on the ring into overtime, and finishes it", async () => {
    const { page, errors } = await browser.open({ clock: START });
    await page.clock.pauseAt(T0);
    await page.getByRole("tab", { name: "Now" }).click();
    const field = page.locator(".field");
    await assert.doesNotReject(field.waitFor());
    assert.equal(await page.evaluate(() => document.activeElement?.className), "field");
    assert.equal(await page.locator(".pill", { hasText: "Start this" }).isDisabled(), true);

    await field.fill("   ");
    await field.press("Enter");
    assert.deepEqual(await calls(page, "set_current_task"), []);

    await field.fill("  Write the headings  ");
    await field.press("Enter");
    await page.locator("h1.now__task").waitFor();
    assert.deepEqual(await calls(page, "set_current_task"), [{ title: "Write the headings" }]);
    assert.equal(await page.locator(".tabs").count(), 0, "focus mode hides the tab bar");
    assert.equal(await page.locator(".appfoot").count(), 0, "focus mode hides the footer");
    assert.equal(await page.locator(".backarrow").isVisible(), true);
    assert.equal(await page.locator(".now__actions").count(), 0);
    assert.equal(await page.locator(".now__hint").textContent(), "Ctrl+Shift+Space to stash a stray thought");

    await page.getByRole("button", { name: "15 min" }).click();
    await page.locator(".ring").waitFor();
    assert.deepEqual(await calls(page, "start_task_timer"), [{ minutes: 15 }]);
    assert.equal(await page.locator(".ring__time").textContent(), "15:00");
    assert.equal(await page.locator(".backarrow").count(), 0);

    await page.clock.runFor(1000);
    assert.equal(await page.locator(".ring__time").textContent(), "14:59");
    await page.clock.runFor(15 * 60 * 1000);
    assert.equal(await page.locator(".ring__time").textContent(), "+0:01");
    assert.equal(await page.locator(".ring__over").textContent(), "Time's up");
    assert.match(await page.locator(".ring").getAttribute("class"), /ring--over/);
    const overColour = await page.locator(".ring__time").evaluate((node) => getComputedStyle(node).color);
    assert.equal(overColour, "rgb(181, 102, 47)");

    await page.getByRole("button", { name: "Mark done" }).click();
    await page.locator(".tabs").waitFor();
    assert.equal(await page.locator(".tab--active").textContent(), "Box");
    await page.getByRole("tab", { name: "Now" }).click();
    assert.equal(await page.locator(".now__justdone .strike").textContent(), "Write the headings");
    const strike = await page.locator(".now__justdone .strike").evaluate((node) => getComputedStyle(node).textDecorationLine);
    assert.equal(strike, "line-through");
    assert.deepEqual(errors, []);
  });

  it("sets a task aside from the elapsed display and re-opens the chooser", async () => {
    const { page } = await browser.open({ clock: START, state: state({ currentTask: task({ timerMinutes: 0 }) }) });
    await page.clock.pauseAt(T0);
    assert.equal(await page.locator(".elapsed__time").textContent(), "Elapsed 2:05");
    await page.getByRole("button", { name: "Set a timer" }).click();
    assert.equal(await page.locator(".chooser").isVisible(), true);
    assert.equal(await page.locator(".now__actions").isVisible(), true);
    assert.equal(await page.locator(".backarrow").count(), 0);
    await page.getByRole("button", { name: "Set aside" }).click();
    await page.locator(".later .itemcard").waitFor();
    assert.equal(await page.locator(".itemcard__text").textContent(), "Write the headings");
  });

  it("wraps a long title at about twenty characters and breaks long words", async () => {
    const title = "Reconcile the quarterly supplier invoices Supercalifragilisticexpialidocious";
    const { page } = await browser.open({ state: state({ currentTask: task({ title }) }) });
    const box = await page.locator(".now__task").boundingBox();
    const fontSize = await page.locator(".now__task").evaluate((node) => parseFloat(getComputedStyle(node).fontSize));
    assert.equal(fontSize, 23); // 5vw of 460px, inside 22..30px
    assert.ok(box.width <= 20 * fontSize, `title box ${box.width}px is wider than 20ch`);
    assert.ok(box.x >= 0 && box.x + box.width <= 460);
  });

  for (const theme of ["light", "dark"]) {
    it(`looks right in ${theme}`, async () => {
      const shots = [
        ["now-empty", state({ doneTasks: [task({ status: "done", title: "Answer Lena's email", completedAt: iso(T0 - 60_000) })] }), "Now"],
        ["now-chooser", state({ currentTask: task() })],
        ["now-ring", state({ currentTask: task({ timerMinutes: 25, timerStartedAt: iso(T0 - 9 * 60_000 - 12_000) }) })],
        ["now-over", state({ currentTask: task({ timerMinutes: 15, timerStartedAt: iso(T0 - 16 * 60_000 - 3_000) }) })],
        ["now-elapsed", state({ currentTask: task({ timerMinutes: 0 }) })],
      ];
      for (const [name, seeded, tab] of shots) {
        const { page, context, errors } = await browser.open({ clock: START, state: seeded, colorScheme: theme });
        await page.clock.pauseAt(T0);
        if (tab) await page.getByRole("tab", { name: tab }).click();
        await page.locator(".now").waitFor();
        await page.mouse.move(0, 0);
        await page.clock.runFor(1200);
        assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), theme);
        await screenshot(page, `${name}-${theme}`);
        assert.deepEqual(errors, []);
        await context.close();
      }
    });
  }
});
