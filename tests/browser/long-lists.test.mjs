// A Box of thousands and a long Done list: only the rows near the view are in
// the page, while scrolling, the keyboard and a screen reader's view of the
// list behave as with the whole list.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { calls, screenshot, startBrowser } from "./harness.mjs";

const id = (n, tag = "a") => `00000000-0000-4000-8${tag}00-${String(n).padStart(12, "0")}`;
const filler = "and then ring the plumber about the dripping tap in the kitchen ";
const text = (n, length) => `Thought ${n}: ${filler.repeat(Math.ceil(length / filler.length))}`.slice(0, length).trim();
// Stashed oldest first, so the Box lists Thought count-1 at the top and Thought 0 at the bottom.
const thoughts = (count, length = 60) =>
  Array.from({ length: count }, (_, n) => ({ id: id(n), text: text(n, length), status: "pending", createdAt: "2025-03-05T08:00:00+00:00" }));
const state = (fields) => ({ currentTask: null, laterItems: [], doneTasks: [], ...fields });

let browser;
before(async () => (browser = await startBrowser()));
after(async () => browser.close());

/** Where the focus is: the thought's number in the list (aria-posinset) and what holds it. */
const focus = (page) =>
  page.evaluate(() => {
    const active = document.activeElement;
    const row = active?.closest(".later__list > li");
    return row ? `${row.getAttribute("aria-posinset")} ${active.className || active.tagName}` : active?.textContent ?? null;
  });
const rowsInPage = (page) => page.locator(".later__list > li").count();
const scrollBody = (page, to) => page.evaluate((top) => (document.querySelector(".app__body").scrollTop = top === "end" ? 1e9 : top), to);
/** The first thought wholly in view, by its number in the list. */
const firstInView = (page) =>
  page.evaluate(() => {
    const view = document.querySelector(".app__body").getBoundingClientRect();
    const rows = [...document.querySelectorAll(".later__list > li")];
    const row = rows.find((li) => li.getBoundingClientRect().top >= view.top);
    return row ? Number(row.getAttribute("aria-posinset")) : null;
  });

describe("long lists", () => {
  it("keeps a few rows of a Box of 5,000 in the page, at their places in the whole list's height", async () => {
    const { page, errors } = await browser.open({ state: state({ laterItems: thoughts(5000) }) });
    await page.locator(".itemcard").first().waitFor();
    assert.ok((await rowsInPage(page)) < 60, `rows in the page: ${await rowsInPage(page)}`);
    const { listHeight, cardHeight } = await page.evaluate(() => ({
      listHeight: document.querySelector(".later__list").getBoundingClientRect().height,
      cardHeight: document.querySelector(".itemcard").getBoundingClientRect().height,
    }));
    assert.ok(Math.abs(listHeight - 5000 * (cardHeight + 8) + 8) < 5000, `list ${listHeight}px for cards of ${cardHeight}px`);

    // The scroll bar reaches the end of the list, where the oldest thought waits above the foot cue.
    await scrollBody(page, "end");
    await page.getByText("Thought 0:").waitFor();
    const bottom = await page.evaluate(() => {
      const last = document.querySelector(".later__list > li:last-child").getBoundingClientRect();
      const cue = document.querySelector(".later__cue--foot").getBoundingClientRect();
      return { gap: cue.top - last.bottom, inView: cue.bottom <= document.querySelector(".app__body").getBoundingClientRect().bottom };
    });
    assert.deepEqual(bottom, { gap: 16, inView: true });
    // A jump into the middle draws the rows there, and no row overlaps another.
    await scrollBody(page, 120_000);
    await page.waitForFunction(() => document.querySelectorAll(".later__list > li").length > 8);
    const overlaps = await page.evaluate(() => {
      const boxes = [...document.querySelectorAll(".later__list > li")].map((li) => li.getBoundingClientRect());
      return boxes.slice(1).filter((box, i) => box.top < boxes[i].bottom + 7.5).length;
    });
    assert.equal(overlaps, 0);
    assert.ok((await firstInView(page)) > 1500, `first in view: ${await firstInView(page)}`);
    assert.deepEqual(errors, []);
  });

  it("scrolls up through thoughts of other heights than first guessed without a jump", async () => {
    const laterItems = thoughts(3000).map((item, n) => ({ ...item, text: `Thought ${n} ${"word ".repeat((n * 37) % 60)}`.trim() }));
    const { page } = await browser.open({ state: state({ laterItems }) });
    await page.locator(".itemcard").first().waitFor();
    await scrollBody(page, "end");
    await page.getByText("Thought 0").waitFor();
    const moves = [];
    for (let step = 0; step < 6; step++) {
      // How far a thought in view moved on the screen when the list was scrolled up by 400px.
      moves.push(
        await page.evaluate(async () => {
          const body = document.querySelector(".app__body");
          const view = body.getBoundingClientRect();
          const row = [...document.querySelectorAll(".later__list > li")].find((li) => li.getBoundingClientRect().top >= view.top + 100);
          const before = row.getBoundingClientRect().top;
          body.scrollTop -= 400;
          await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
          return Math.round(row.getBoundingClientRect().top - before);
        }),
      );
    }
    assert.deepEqual(moves, [400, 400, 400, 400, 400, 400]);
  });

  it("moves through a Box of 5,000 with the keyboard as through the whole list", async () => {
    const { page } = await browser.open({ state: state({ laterItems: thoughts(5000) }) });
    await page.locator(".itemcard").first().waitFor();

    // Tab from the reminder walks the thoughts in order, past the rows first drawn
    // (the time field takes a Tab for each of its parts first).
    // Once the reminder shows: unseen, it takes no focus.
    await page.locator(".reminder__time").waitFor();
    await page.locator(".reminder__time").focus();
    while ((await focus(page)) !== "1 itemcard__text") await page.keyboard.press("Tab");
    const seen = [await focus(page)];
    for (let press = 1; press < 90; press++) {
      await page.keyboard.press("Tab");
      seen.push(await focus(page));
    }
    const expected = Array.from({ length: 30 }, (_, n) => [`${n + 1} itemcard__text`, `${n + 1} pill pill--sm`, `${n + 1} linkbtn linkbtn--drop`]).flat();
    assert.deepEqual(seen, expected);
    assert.ok((await firstInView(page)) > 15, "the focused thought was scrolled into view");

    // Enter opens the thought for rewording; the field stays while the list is scrolled away and back.
    await page.keyboard.press("Shift+Tab");
    await page.keyboard.press("Shift+Tab");
    assert.equal(await focus(page), "30 itemcard__text");
    await page.keyboard.press("Enter");
    assert.equal(await focus(page), "30 itemcard__edit");
    await page.keyboard.type(" soon");
    await scrollBody(page, "end");
    await page.getByText("Thought 0:").waitFor();
    assert.equal(await focus(page), "30 itemcard__edit");
    await page.keyboard.press("Enter");
    await page.getByText(`${text(4970, 60)} soon`).waitFor();
    assert.deepEqual(await calls(page, "edit_later_item"), [{ id: id(4970), text: `${text(4970, 60)} soon` }]);
    assert.equal(await focus(page), "30 itemcard__text");

    // Shift+Tab from the footer enters the list at its last thought.
    await page.getByRole("button", { name: "Send feedback" }).focus();
    const back = [];
    for (let press = 0; press < 4; press++) {
      await page.keyboard.press("Shift+Tab");
      back.push(await focus(page));
    }
    assert.deepEqual(back, ["5000 linkbtn linkbtn--drop", "5000 pill pill--sm", "5000 itemcard__text", "4999 linkbtn linkbtn--drop"]);

    // Home and End scroll the list's own scroller from the keyboard.
    await page.locator(".later__head").click();
    await page.keyboard.press("End");
    await page.getByText("Thought 0:").waitFor();
    await page.keyboard.press("Home");
    await page.getByText("Thought 4999:").waitFor();
  });

  it("tells a screen reader each thought's place in the whole list", async () => {
    const { page } = await browser.open({ state: state({ laterItems: thoughts(5000) }) });
    await page.locator(".itemcard").first().waitFor();
    await scrollBody(page, 100_000);
    await page.waitForFunction(() => document.querySelectorAll(".later__list > li").length > 8);
    // The list items of the accessibility tree, with the place each gives.
    const cdp = await page.context().newCDPSession(page);
    const { nodes } = await cdp.send("Accessibility.getFullAXTree");
    const items = nodes.filter((node) => node.role?.value === "listitem" && !node.ignored);
    await cdp.send("DOM.getDocument", { depth: 0 });
    const { nodeIds } = await cdp.send("DOM.pushNodesByBackendIdsToFrontend", { backendNodeIds: items.map((node) => node.backendDOMNodeId) });
    const places = [];
    for (const nodeId of nodeIds) {
      const { attributes } = await cdp.send("DOM.getAttributes", { nodeId });
      const attribute = (name) => Number(attributes[attributes.indexOf(name) + 1]);
      places.push([attribute("aria-posinset"), attribute("aria-setsize")]);
    }
    assert.ok(items.length > 8 && items.length < 60, `${items.length} list items`);
    assert.equal(items.length, await rowsInPage(page), "every row in the page is a list item, and nothing else is");
    assert.ok(places.every(([, size]) => size === 5000), JSON.stringify(places));
    assert.deepEqual(places[0], [1, 5000]);
    assert.deepEqual(places.at(-1), [5000, 5000]);
    const middle = places.slice(1, -1).map(([at]) => at);
    assert.ok(middle[0] > 1000, `the rows in view: ${middle}`);
    assert.deepEqual(middle, middle.map((_, n) => middle[0] + n), "the rows in view follow each other");
  });

  it("shows the first lines of a long thought, all of it on request, and the whole text when reworded", async () => {
    const laterItems = [...thoughts(100, 10_000), { ...thoughts(1)[0], id: id(1, "b"), text: "A short one" }];
    const { page, errors } = await browser.open({ state: state({ laterItems }) });
    const card = page.locator(".itemcard").nth(1);
    await card.waitFor();
    const height = () => card.evaluate((node) => node.getBoundingClientRect().height);
    const short = await page.locator(".itemcard").first().evaluate((node) => node.getBoundingClientRect().height);
    assert.equal(await page.locator(".itemcard").first().getByRole("button", { name: "Show all" }).count(), 0);
    const shown = await height();
    assert.ok(shown < short + 5 * 23 + 20, `a long thought's card is ${shown}px`);

    const toggle = card.getByRole("button", { name: "Show all" });
    assert.equal(await toggle.getAttribute("aria-expanded"), "false");
    await toggle.click();
    assert.ok((await height()) > 2000, `shown whole: ${await height()}px`);
    const less = card.getByRole("button", { name: "Show less" });
    assert.equal(await less.getAttribute("aria-expanded"), "true");
    // The rows below moved down to make room.
    const next = await page.locator(".itemcard").nth(2).evaluate((node) => node.getBoundingClientRect().top);
    const end = await card.evaluate((node) => node.getBoundingClientRect().bottom);
    assert.equal(Math.round(next - end), 8);
    await less.click();
    assert.equal(await height(), shown);

    await card.locator(".itemcard__text").click();
    assert.equal(await page.locator(".itemcard__edit").inputValue(), laterItems.at(-2).text);
    assert.deepEqual(errors, []);
  });

  it("keeps a few rows of a Done list of 3,000, the last without its rule", async () => {
    const doneTasks = Array.from({ length: 3000 }, (_, n) => ({
      id: id(n, "d"),
      title: `Finished task ${n}`,
      status: "done",
      createdAt: "2025-03-04T08:00:00+00:00",
      completedAt: "2025-03-05T08:07:00+00:00",
    }));
    // On the day they were done: the core prunes what is a week old.
    const { page } = await browser.open({ clock: Date.parse("2025-03-05T12:00:00Z"), state: state({ doneTasks }) });
    await page.getByRole("tab", { name: "Done" }).click();
    await page.locator(".donerow").first().waitFor();
    const rows = await page.locator(".donerow").count();
    assert.ok(rows < 60, `rows in the page: ${rows}`);
    const rules = await page.evaluate(() =>
      [...document.querySelectorAll(".donerow")].map((row) => [row.getAttribute("aria-posinset"), getComputedStyle(row).borderBottomWidth]),
    );
    assert.deepEqual(rules[0], ["1", "1px"]);
    assert.deepEqual(rules.at(-1), ["3000", "0px"]);
    await scrollBody(page, "end");
    await page.getByText("Finished task 2999").waitFor();
    assert.equal(await page.locator(".done__note").isVisible(), true);
  });

  for (const theme of ["light", "dark"]) {
    it(`a long Box looks right in ${theme}`, async () => {
      const laterItems = [...thoughts(2000), ...thoughts(3, 2000).map((item, n) => ({ ...item, id: id(n, "c") }))];
      const { page, context } = await browser.open({ state: state({ laterItems }), colorScheme: theme });
      await page.locator(".itemcard").first().waitFor();
      await page.locator(".itemcard").nth(1).getByRole("button", { name: "Show all" }).waitFor();
      await screenshot(page, `later-long-${theme}`);
      await scrollBody(page, 60_000);
      await page.waitForFunction(() => document.querySelectorAll(".later__list > li").length > 8);
      await screenshot(page, `later-long-scrolled-${theme}`);
      await context.close();
    });
  }
});
