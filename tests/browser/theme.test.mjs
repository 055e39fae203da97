import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { settled, startBrowser } from "./harness.mjs";

let browser;
before(async () => (browser = await startBrowser()));
after(async () => browser.close());

const theme = (page) => page.evaluate(() => document.documentElement.dataset.theme);
// The page's pixels in a column `rows` tall from (x, y), as the browser paints
// them: a screenshot, decoded by the page itself.
async function pixelColumn(page, x, y, rows) {
  const png = await page.screenshot({ clip: { x, y, width: 1, height: rows } });
  return page.evaluate(async (data) => {
    const image = new Image();
    image.src = `data:image/png;base64,${data}`;
    await image.decode();
    const canvas = new OffscreenCanvas(image.width, image.height);
    const context = canvas.getContext("2d");
    context.drawImage(image, 0, 0);
    const { data: bytes } = context.getImageData(0, 0, 1, image.height);
    return Array.from({ length: image.height }, (_, row) => [bytes[row * 4], bytes[row * 4 + 1], bytes[row * 4 + 2]]);
  }, png.toString("base64"));
}

const background = (page) => page.evaluate(() => getComputedStyle(document.body).backgroundColor);

describe("theme", () => {
  it("starts from the system, takes the stored choice, and follows the system only under system", async () => {
    const { page } = await browser.open({ colorScheme: "dark", theme: "light", hold: ["get_theme"] });
    assert.equal(await theme(page), "dark", "the first frame follows the system");
    assert.equal(await background(page), "rgb(24, 26, 25)");
    assert.equal(await page.evaluate(() => getComputedStyle(document.documentElement).colorScheme), "dark");

    await page.evaluate(() => window.__fakeHost.release("get_theme"));
    await page.waitForFunction(() => document.documentElement.dataset.theme === "light");
    assert.equal(await background(page), "rgb(242, 240, 235)");
    await page.emulateMedia({ colorScheme: "light" });
    await page.emulateMedia({ colorScheme: "dark" });
    assert.equal(await theme(page), "light");

    await page.evaluate(() => window.__fakeHost.emit("theme-changed", "system"));
    assert.equal(await theme(page), "dark");
    await page.emulateMedia({ colorScheme: "light" });
    await page.waitForFunction(() => document.documentElement.dataset.theme === "light");

    await page.evaluate(() => window.__fakeHost.emit("theme-changed", "dark"));
    assert.equal(await theme(page), "dark");
    await page.emulateMedia({ colorScheme: "dark" });
    await page.emulateMedia({ colorScheme: "light" });
    assert.equal(await theme(page), "dark");
  });

  it("treats an empty stored value as system and keeps the system appearance when get_theme fails", async () => {
    // The page asks for the theme before the state, and the answers come in
    // that order: once the stored thought shows, the theme's answer is in.
    const state = { currentTask: null, laterItems: [{ id: "00000000-0000-4000-8000-0000000000a1", text: "Buy stamps", status: "pending", createdAt: "2025-03-05T08:01:00+00:00" }], doneTasks: [] };
    const empty = await browser.open({ colorScheme: "dark", theme: "", state });
    await empty.page.getByText("Buy stamps").waitFor();
    assert.equal(await theme(empty.page), "dark");
    await empty.context.close();

    const failing = await browser.open({ colorScheme: "dark", fail: ["get_theme"], state });
    await failing.page.getByText("Buy stamps").waitFor();
    assert.equal(await theme(failing.page), "dark");
    await failing.context.close();
  });

  it("reaches the capture window too", async () => {
    const { page } = await browser.open({ label: "capture", theme: "dark" });
    await page.waitForFunction(() => document.documentElement.dataset.theme === "dark");
    const surface = await page.locator(".capture").evaluate((node) => getComputedStyle(node).backgroundColor);
    assert.equal(surface, "rgb(32, 36, 42)");
    assert.equal(await background(page), "rgba(0, 0, 0, 0)");
  });
});

describe("page entry", () => {
  it("is the Brenlo document with its root in one request, and checks for updates in the main window only", async () => {
    const main = await browser.open({ update: { version: "0.2.0", notes: "", pubDate: "" } });
    await main.page.waitForFunction(() => window.__fakeHost.cmds().includes("shell:updater.download_and_install"));
    const facts = await main.page.evaluate(() => [
      document.title,
      document.documentElement.lang,
      document.documentElement.dataset.window,
      document.getElementById("root")?.firstElementChild?.className,
    ]);
    assert.deepEqual(facts, ["Brenlo", "en", "main", "app"]);
    assert.deepEqual(main.requests, ["/"]);
    assert.deepEqual(main.errors, []);

    const capture = await browser.open({ label: "capture" });
    await capture.page.locator(".capture").waitFor();
    assert.ok(!(await capture.page.evaluate(() => window.__fakeHost.cmds().some((cmd) => cmd.startsWith("shell:updater")))));
  });

  it("asks the window manager to drag only from the drag handle", async () => {
    const { page } = await browser.open();
    await page.locator(".app__drag").click({ position: { x: 100, y: 10 } });
    await page.locator(".later__head").click();
    await page.locator(".app__drag").click({ position: { x: 100, y: 10 }, button: "right" });
    const drags = await page.evaluate(() => window.__fakeHost.cmds().filter((cmd) => cmd === "shell:window.start_dragging"));
    assert.equal(drags.length, 1);
  });
});

describe("style details", () => {
  it("dims a disabled pill and does not shrink it when pressed; an enabled pill shrinks", async () => {
    const { page } = await browser.open();
    await page.getByRole("tab", { name: "Now" }).click();
    const start = page.locator(".setnext .pill");
    const style = () => start.evaluate((node) => [getComputedStyle(node).opacity, getComputedStyle(node).transform]);
    const box = await start.boundingBox();
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await page.mouse.down();
    await settled(page);
    assert.deepEqual(await style(), ["0.38", "none"]);
    await page.mouse.up();

    await page.locator(".field").fill("x");
    await settled(page);
    await page.mouse.down();
    await settled(page);
    assert.deepEqual(await style(), ["1", "matrix(0.95, 0, 0, 0.95, 0, 0)"]);
    await page.mouse.up();
  });

  it("draws a Box card's shadow under it, fading into the canvas, in both palettes", async () => {
    const thought = {
      id: "00000000-0000-4000-8000-0000000000a1",
      text: "Buy stamps",
      status: "pending",
      createdAt: "2025-03-05T08:01:00+00:00",
    };
    const state = { currentTask: null, laterItems: [thought], doneTasks: [] };
    for (const [colorScheme, canvas] of [
      ["light", [242, 240, 235]],
      ["dark", [24, 26, 25]],
    ]) {
      const { page, context } = await browser.open({ colorScheme, state });
      const card = page.locator(".later__list > li").first();
      await card.waitFor();
      const box = await card.boundingBox();
      // The column of pixels from the card's last row down to 8px below it.
      const below = await pixelColumn(page, Math.round(box.x + box.width / 2), Math.round(box.y + box.height) - 1, 10);
      const darker = (pixel) => canvas.reduce((sum, value, channel) => sum + value - pixel[channel], 0) / 3;
      assert.ok(darker(below[1]) >= 8, `${colorScheme}: the first row under the card is shadow: ${below[1]} on ${canvas}`);
      assert.ok(darker(below[1]) > darker(below[3]) && darker(below[3]) > darker(below[6]), `${colorScheme}: it fades: ${below}`);
      assert.deepEqual(below[9], canvas, `${colorScheme}: 8px below, the canvas`);
      await context.close();
    }
  });

  it("lays the main window out as a column with the footer at the bottom", async () => {
    const { page } = await browser.open();
    await page.locator(".appfoot").waitFor();
    const layout = await page.evaluate(() =>
      [".app__drag", ".tabs", ".app__body", ".appfoot"].map((selector) => {
        const box = document.querySelector(selector).getBoundingClientRect();
        return [Math.round(box.top), Math.round(box.height)];
      }),
    );
    assert.deepEqual(layout[0], [0, 28]);
    assert.equal(layout[1][0], 28);
    const [footTop, footHeight] = layout[3];
    assert.equal(footTop + footHeight, 640);
    assert.equal(layout[2][0] + layout[2][1], footTop, "the body takes the remaining height");
  });
});
