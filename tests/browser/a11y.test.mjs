// Accessibility of every view: axe-core's WCAG 2.1 A and AA rules in the light
// and dark palettes and in their high-contrast variants.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { screenshot, screenshotDir, settled, startBrowser } from "./harness.mjs";

const root = fileURLToPath(new URL("../..", import.meta.url));
const require = createRequire(join(root, "page", "package.json"));
const axeSource = readFileSync(require.resolve("axe-core/axe.min.js"), "utf8");

let browser;
before(async () => (browser = await startBrowser()));
after(async () => browser.close());

const T0 = Date.parse("2025-03-05T12:00:00Z");
const at = (ms) => new Date(ms).toISOString().replace("Z", "+00:00");
const item = (n, text) => ({ id: `00000000-0000-4000-8000-0000000000a${n}`, text, status: "pending", createdAt: at(T0 - n * 60_000) });
const done = (n, title) => ({
  id: `00000000-0000-4000-8000-0000000000d${n}`,
  title,
  status: "done",
  createdAt: at(T0 - 3_600_000),
  completedAt: at(T0 - n * 600_000),
});
const task = (fields) => ({ id: "00000000-0000-4000-8000-0000000000c1", title: "Write the headings", status: "active", createdAt: at(T0 - 120_000), ...fields });
const state = (fields = {}) => ({ currentTask: null, laterItems: [], doneTasks: [], ...fields });
const items = [item(1, "Call the bank about the card"), item(2, "Buy stamps")];
const doneTasks = [done(1, "Reply to Anna"), done(2, "Book the dentist")];
// A Box of thousands, with long thoughts among them.
const many = Array.from({ length: 3000 }, (_, n) => ({
  id: `00000000-0000-4000-8000-${String(n).padStart(12, "0")}`,
  text: `Thought ${n} `.repeat(n % 7 === 0 ? 800 : 4).trim(),
  status: "pending",
  createdAt: at(T0 - n * 60_000),
}));

// Each view: how the page is opened and brought to it.
const views = [
  ["box, empty", {}, async () => {}],
  ["box, thoughts", { state: state({ laterItems: items }) }, async () => {}],
  ["box, thousands, a long one shown whole", { state: state({ laterItems: many }) }, async (page) => {
    await page.locator(".app__body").evaluate((body) => (body.scrollTop = 40_000));
    await page.getByRole("button", { name: "Show all" }).first().click();
  }],
  ["box, rewording", { state: state({ laterItems: items }) }, (page) => page.getByText("Buy stamps").click()],
  ["now, empty", { state: state({ doneTasks }) }, (page) => page.getByRole("tab", { name: "Now" }).click()],
  ["now, chooser", { state: state({ currentTask: task() }) }, async () => {}],
  ["now, ring", { state: state({ currentTask: task({ timerMinutes: 25, timerStartedAt: at(T0 - 60_000) }) }) }, async () => {}],
  ["now, over time", { state: state({ currentTask: task({ timerMinutes: 15, timerStartedAt: at(T0 - 1_200_000) }) }) }, async () => {}],
  ["now, elapsed", { state: state({ currentTask: task({ timerMinutes: 0 }) }) }, async () => {}],
  ["done, empty", {}, (page) => page.getByRole("tab", { name: "Done" }).click()],
  ["done, list, armed", { state: state({ doneTasks }) }, async (page) => {
    await page.getByRole("tab", { name: "Done" }).click();
    await page.getByRole("button", { name: "Clear all" }).click();
  }],
  ["feedback, writing", {}, async (page) => {
    await page.getByRole("button", { name: "Send feedback" }).click();
    await page.getByRole("dialog").getByRole("textbox").fill("The ring is lovely");
  }],
  ["feedback, failed", { fail: ["send_feedback"] }, async (page) => {
    await page.getByRole("button", { name: "Send feedback" }).click();
    await page.getByRole("dialog").getByRole("textbox").fill("The ring is lovely");
    await page.getByRole("button", { name: "Send", exact: true }).click();
    await page.locator(".sheet__error").waitFor();
  }],
  ["feedback, sent", {}, async (page) => {
    await page.getByRole("button", { name: "Send feedback" }).click();
    await page.getByRole("dialog").getByRole("textbox").fill("The ring is lovely");
    // The sheet's close after "Thanks — sent." is held off, so that the sheet
    // is still there while it is checked.
    await page.evaluate(() => {
      const setTimeoutBefore = window.setTimeout;
      window.setTimeout = (run, ms, ...rest) => (ms === 1100 ? 0 : setTimeoutBefore(run, ms, ...rest));
    });
    await page.keyboard.press("Control+Enter");
    await page.locator(".sheet__done").waitFor();
  }],
  ["not saving", { state: state({ laterItems: items }), saveFailure: "the disk is full" }, (page) =>
    page.waitForFunction(() => document.querySelector(".savenotice")?.textContent !== "")],
  ["capture", { label: "capture" }, async () => {}],
  ["capture, not saving", { label: "capture", saveFailure: "the store file cannot be read: Permission denied" }, (page) =>
    page.waitForFunction(() => document.querySelector(".capture__notice")?.textContent !== "")],
];

// The high-contrast variant comes from the web view's prefers-contrast in the
// light palette and from the host's report of the desktop setting in the dark.
const palettes = [
  { name: "light", colorScheme: "light" },
  { name: "dark", colorScheme: "dark" },
  { name: "light, more contrast", colorScheme: "light", media: { contrast: "more" } },
  { name: "dark, more contrast", colorScheme: "dark", contrast: "more" },
];

async function runAxe(page) {
  await page.evaluate(axeSource);
  return page.evaluate(() =>
    window.axe.run(document, {
      runOnly: { type: "tag", values: ["wcag2a", "wcag2aa", "wcag21a", "wcag21aa"] },
      resultTypes: ["violations"],
    }),
  );
}

const contrastFindings = [];

describe("axe-core", () => {
  for (const palette of palettes) {
    it(`finds no violations in ${palette.name}${palette.name.includes("more") ? "" : " beyond the palette's own contrast"}`, async () => {
      const strict = palette.name.includes("more");
      const problems = [];
      for (const [view, options, prepare] of views) {
        const { media, name: _name, ...openOptions } = palette;
        const { page, context, errors } = await browser.open({ clock: T0, ...openOptions, ...options });
        if (media) await page.emulateMedia(media);
        await page.locator(".app, .capture").first().waitFor();
        await prepare(page);
        // Past the entry animations, so that colours are read at rest.
        await settled(page);
        if (strict) {
          assert.equal(await page.evaluate(() => document.documentElement.dataset.contrast), "more", view);
        }
        const { violations } = await runAxe(page);
        for (const violation of violations) {
          for (const node of violation.nodes) {
            const data = node.any[0]?.data ?? {};
            const contrastOfPalette = !strict && violation.id === "color-contrast" && !/savenotice|capture__notice/.test(node.html);
            if (contrastOfPalette) {
              contrastFindings.push({ palette: palette.name, view, target: node.target.join(" "), ...data });
            } else {
              problems.push(`${view}: ${violation.id} at ${node.target.join(" ")}: ${node.failureSummary}`);
            }
          }
        }
        if (strict && view === "now, ring") await screenshot(page, `more-contrast-${palette.colorScheme}-ring`);
        if (strict && view === "box, thoughts") await screenshot(page, `more-contrast-${palette.colorScheme}-box`);
        assert.deepEqual(errors, []);
        await context.close();
      }
      assert.deepEqual(problems, []);
    });
  }

  after(() => {
    // The default palette's own contrast, listed for the record: text, ratio, colours.
    const seen = new Map();
    for (const finding of contrastFindings) {
      const key = `${finding.palette}|${finding.target.replace(/:nth-child\(\d+\)/g, "")}|${finding.contrastRatio}`;
      if (!seen.has(key)) seen.set(key, finding);
    }
    const lines = [...seen.values()].map(
      (f) => `${f.palette}\t${f.contrastRatio}:1\t${f.fgColor} on ${f.bgColor}\t${f.fontSize} ${f.fontWeight}\t${f.target}\t(${f.view})`,
    );
    mkdirSync(screenshotDir, { recursive: true });
    writeFileSync(join(screenshotDir, "..", "a11y-contrast.tsv"), lines.join("\n") + "\n");
  });
});

// What has the keyboard focus: its role, its name and whether the page draws its focus.
const focused = (page) =>
  page.evaluate(() => {
    const node = document.activeElement;
    if (!node || node === document.body) return { name: "(body)" };
    const style = getComputedStyle(node);
    // The time field's focus sits in its parts: the field matches :focus-within.
    const ring =
      (node.matches(":focus-visible") || node.matches(".reminder__time:focus-within")) &&
      style.outlineStyle !== "none" &&
      parseFloat(style.outlineWidth) >= 2;
    const border = ["field", "sheet__input", "itemcard__edit", "capture__input"].some((name) => node.classList.contains(name));
    return {
      role: node.getAttribute("role") ?? node.tagName.toLowerCase(),
      name: (node.getAttribute("aria-label") ?? node.textContent ?? "").trim(),
      shown: ring || border,
    };
  });

async function expectFocus(page, role, name) {
  const now = await focused(page);
  assert.equal(`${now.role} ${now.name}`, `${role} ${name}`);
  assert.ok(now.shown, `${role} ${name} shows its focus`);
}

/** Presses Tab until the focus is on the named control, at most `limit` times. */
async function tabTo(page, name, limit = 12) {
  for (let i = 0; i < limit; i++) {
    await page.keyboard.press("Tab");
    const now = await focused(page);
    assert.ok(now.shown, `every stop shows its focus: ${now.role} ${now.name}`);
    if (now.name === name) return;
  }
  assert.fail(`${name} was not reached with Tab`);
}

describe("keyboard alone", () => {
  it("walks every flow of the main window: name, time, finish, set aside, reword, drop, promote, clear, feedback", async () => {
    for (const colorScheme of ["light", "dark"]) {
      const { page, context, errors } = await browser.open({ colorScheme, state: state({ laterItems: items }) });
      const keys = async (...names) => {
        for (const name of names) await page.keyboard.press(name);
      };
      await page.locator(".itemcard").first().waitFor();

      // The tab list: one stop, arrows move and select.
      await keys("Tab");
      await expectFocus(page, "tab", "Box");
      await keys("ArrowRight");
      await expectFocus(page, "tab", "Now");
      assert.equal(await page.getByRole("tab", { selected: true }).textContent(), "Now");

      // Name a task, time it, finish it.
      await tabTo(page, "");
      assert.equal(await page.evaluate(() => document.activeElement.className), "field");
      await page.keyboard.type("Write the intro");
      await keys("Enter");
      await page.locator("h1.now__task").waitFor();
      await expectFocus(page, "button", "15 min");
      await keys("Enter");
      await page.locator(".ring").waitFor();
      assert.equal(await page.getByRole("timer").getAttribute("aria-label"), "Time remaining");
      await expectFocus(page, "button", "Mark done");
      await keys("Enter");
      await page.locator(".tabs").waitFor();
      await expectFocus(page, "tab", "Box");
      assert.equal(await page.getByRole("tab", { selected: true }).textContent(), "Box");

      // Reword a thought, then drop it.
      await tabTo(page, "Buy stamps");
      await keys("Enter");
      await expectFocus(page, "input", "Reword thought");
      await page.keyboard.type(" and envelopes");
      await keys("Enter");
      await page.getByText("Buy stamps and envelopes").waitFor();
      await expectFocus(page, "button", "Buy stamps and envelopes");
      await keys("Tab", "Tab");
      await expectFocus(page, "button", "Drop");
      await keys("Enter");
      await page.getByText("Buy stamps and envelopes").waitFor({ state: "detached" });
      await expectFocus(page, "button", "Call the bank about the card");

      // Promote it, leave the time open, set it aside.
      await keys("Tab");
      await expectFocus(page, "button", "Do now");
      await screenshot(page, `keyboard-focus-${colorScheme}`);
      await keys("Enter");
      await page.locator("h1.now__task").waitFor();
      await expectFocus(page, "button", "15 min");
      await tabTo(page, "No limit");
      await keys("Enter");
      await page.locator(".elapsed").waitFor();
      assert.equal(await page.getByRole("timer").getAttribute("aria-label"), "Elapsed time");
      await expectFocus(page, "button", "Mark done");
      await keys("Tab");
      await expectFocus(page, "button", "Set aside");
      await keys("Enter");
      await page.locator(".tabs").waitFor();
      await expectFocus(page, "tab", "Box");
      await page.getByText("Call the bank about the card").waitFor();

      // Clear the Done list with two presses.
      await keys("End");
      await expectFocus(page, "tab", "Done");
      await tabTo(page, "Clear all");
      await keys("Enter");
      await expectFocus(page, "button", "Tap again to clear all");
      await keys("Enter");
      await page.getByText("Nothing yet.").waitFor();
      await expectFocus(page, "tab", "Done");

      // Feedback: the sheet keeps Tab inside and gives the focus back.
      await tabTo(page, "Send feedback");
      await keys("Enter");
      await page.getByRole("dialog", { name: "Send feedback" }).waitFor();
      await page.waitForFunction(() => document.activeElement?.classList.contains("sheet__input"));
      await page.keyboard.type("Lovely ring");
      const stops = [];
      for (let i = 0; i < 6; i++) {
        await keys("Tab");
        stops.push((await focused(page)).name);
      }
      assert.deepEqual(stops, ["Cancel", "Send", "General", "Idea", "Bug", "Your feedback"]);
      await keys("Shift+Tab");
      await expectFocus(page, "button", "Bug");
      await keys("Escape");
      await page.getByRole("dialog").waitFor({ state: "detached" });
      await expectFocus(page, "button", "Send feedback");
      await keys("Enter");
      await page.waitForFunction(() => document.activeElement?.classList.contains("sheet__input"));
      await page.keyboard.type("Lovely ring");
      await keys("Control+Enter");
      await page.locator(".sheet__done").waitFor();
      assert.equal(await page.getByRole("status").filter({ hasText: "Thanks — sent." }).count(), 1);
      assert.equal(await page.evaluate(() => document.activeElement?.getAttribute("role")), "dialog");
      await page.getByRole("dialog").waitFor({ state: "detached" });
      await expectFocus(page, "button", "Send feedback");

      const sent = await page.evaluate(() => window.__fakeHost.calls.map((call) => [call.cmd, call.args]));
      const changes = sent.filter(([cmd]) => !["get_state", "get_theme", "get_reminder", "get_save_status", "get_feedback_service"].includes(cmd) && !cmd.startsWith("shell:"));
      assert.deepEqual(changes.map(([cmd]) => cmd), [
        "set_current_task", "start_task_timer", "complete_current_task", "edit_later_item", "drop_later_item",
        "promote_later_item", "start_task_timer", "interrupt_current_task", "clear_done_tasks", "send_feedback",
      ]);
      assert.deepEqual(errors, []);
      await context.close();
    }
  });

  it("stashes a thought and cancels in the capture panel", async () => {
    const { page, context } = await browser.open({ label: "capture" });
    await page.waitForFunction(() => document.activeElement?.classList.contains("capture__input"));
    await expectFocus(page, "input", "Stray thought");
    await page.keyboard.type("Buy oat milk");
    await page.keyboard.press("Control+Enter");
    await page.waitForFunction(() => window.__fakeHost.cmds().includes("close_capture"));
    assert.equal(await page.evaluate(() => window.__fakeHost.state.laterItems.at(-1).text), "Buy oat milk");
    await page.keyboard.press("Escape");
    await page.waitForFunction(() => window.__fakeHost.cmds().filter((cmd) => cmd === "close_capture").length === 2);
    await context.close();
  });
});
