import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, fireEvent, screen } from "@testing-library/preact";
import { Now } from "./Now";
import { deferred, installFakeHost, state, task } from "../testing/fakeHost";
import { flush, renderView } from "../testing/harness";
import type { AppState } from "../types";

const T0 = Date.parse("2025-03-05T09:00:00Z");
const iso = (millis: number) => new Date(millis).toISOString();

const field = () => document.querySelector<HTMLInputElement>(".field")!;
const startButton = () => screen.getByText<HTMLButtonElement>("Start this");
const ringTime = () => document.querySelector(".ring__time")?.textContent;
const classesOf = (selector: string) => document.querySelector(selector)?.className;

describe("empty form", () => {
  it("shows no struck-through line without finished tasks, and focuses the field", () => {
    installFakeHost();
    renderView(Now, state());
    expect(document.querySelector(".now--empty")).not.toBeNull();
    expect(document.querySelector(".now__justdone")).toBeNull();
    expect(document.activeElement).toBe(field());
    expect(field().placeholder).toBe("e.g. Just write the headings");
  });

  it("strikes through the most recently finished task", () => {
    installFakeHost();
    renderView(Now, state({ doneTasks: [task({ id: "b", title: "Newest" }), task({ id: "a", title: "Older" })] }));
    expect(document.querySelector(".now__justdone .check")?.textContent).toBe("✓");
    expect(document.querySelector(".now__justdone .strike")?.textContent).toBe("Newest");
  });

  it("keeps Start this disabled for blank text, and Enter then does nothing", () => {
    const host = installFakeHost();
    renderView(Now, state());
    fireEvent.input(field(), { target: { value: " \t " } });
    expect(startButton().disabled).toBe(true);
    fireEvent.submit(field().form!);
    expect(host.calls).toEqual([]);
  });

  it("keeps a title too long to start, says how long it is, and shows the host's refusal", async () => {
    const host = installFakeHost({ set_current_task: () => Promise.reject(new Error("The store refused it.")) });
    renderView(Now, state());
    const line = () => document.querySelector("#setnext-length [role=status]")?.textContent;
    fireEvent.input(field(), { target: { value: "a".repeat(10_001) } });
    expect(line()).toBe("This title is 10,001 characters; the limit is 10,000.");
    expect(field().getAttribute("aria-describedby")).toBe("setnext-length");
    fireEvent.submit(field().form!);
    await flush();
    expect(host.callsOf("set_current_task")).toEqual([]);
    expect(field().value).toBe("a".repeat(10_001));
    expect(document.activeElement).toBe(field());

    fireEvent.input(field(), { target: { value: "Write the headings" } });
    expect(line()).toBe("");
    fireEvent.submit(field().form!);
    await flush();
    expect(host.callsOf("set_current_task")).toEqual([{ title: "Write the headings" }]);
    expect(line()).toBe("The store refused it.");
    expect(field().value).toBe("Write the headings");
  });

  it("sends the trimmed title and empties the field only once the host answered", async () => {
    const answer = deferred<AppState>();
    const host = installFakeHost({ set_current_task: () => answer.promise });
    const view = renderView(Now, state());
    fireEvent.input(field(), { target: { value: "  Write the headings " } });
    expect(startButton().disabled).toBe(false);
    fireEvent.submit(field().form!);
    expect(host.callsOf("set_current_task")).toEqual([{ title: "Write the headings" }]);
    await flush();
    expect(field().value).toBe("  Write the headings ");

    answer.resolve(state({ currentTask: task() }));
    await flush();
    expect(view.state().currentTask?.id).toBe("t1");
    expect(document.querySelector("h1.now__task")?.textContent).toBe("Write the headings");
  });

  it("keeps the text when the host fails", async () => {
    installFakeHost({});
    const view = renderView(Now, state());
    fireEvent.input(field(), { target: { value: "Plan" } });
    fireEvent.submit(field().form!);
    await flush();
    expect(field().value).toBe("Plan");
    expect(view.state()).toEqual(state());
  });
});

describe("active form before a timer choice", () => {
  it("offers the chooser and Back, but no actions, and shows the stash hint", () => {
    installFakeHost({}, { label: "main", shortcutLabel: "Ctrl+Shift+Space", modKey: "Ctrl" });
    renderView(Now, state({ currentTask: task() }));
    expect(screen.getByText("Just this, for now").className).toBe("now__eyebrow");
    expect(screen.getByText("How long will you focus?").className).toBe("chooser__label");
    const chips = Array.from(document.querySelectorAll(".chooser__chips button"));
    expect(chips.map((chip) => [chip.textContent, chip.className])).toEqual([
      ["15 min", "chip"],
      ["30 min", "chip"],
      ["45 min", "chip"],
      ["1 hour", "chip"],
      ["No limit", "chip chip--none"],
    ]);
    expect(screen.getByText("← Back").className).toBe("backarrow");
    expect(document.querySelector(".now__actions")).toBeNull();
    expect(document.querySelector(".now__hint")?.textContent).toBe("Ctrl+Shift+Space to stash a stray thought");
    expect(document.querySelector(".now__hint kbd")?.textContent).toBe("Ctrl+Shift+Space");
  });

  it.each([
    ["15 min", 15],
    ["30 min", 30],
    ["45 min", 45],
    ["1 hour", 60],
    ["No limit", 0],
  ])("%s starts a timer of %i minutes", async (label, minutes) => {
    const host = installFakeHost({ start_task_timer: () => state({ currentTask: task({ timerMinutes: minutes }) }) });
    const view = renderView(Now, state({ currentTask: task() }));
    fireEvent.click(screen.getByText(label));
    expect(host.callsOf("start_task_timer")).toEqual([{ minutes }]);
    await flush();
    expect(view.state().currentTask?.timerMinutes).toBe(minutes);
    expect(document.querySelector(".chooser")).toBeNull();
    expect(document.querySelector(".backarrow")).toBeNull();
  });

  it("Back sets the task aside and goes to the box; a failure stays put", async () => {
    const host = installFakeHost({ interrupt_current_task: () => state() });
    const view = renderView(Now, state({ currentTask: task() }));
    fireEvent.click(screen.getByText("← Back"));
    await flush();
    expect(host.callsOf("interrupt_current_task")).toHaveLength(1);
    expect(view.tabs).toEqual(["later"]);

    delete host.answers.interrupt_current_task;
    const again = renderView(Now, state({ currentTask: task({ id: "t2" }) }));
    fireEvent.click(screen.getAllByText("← Back")[0]);
    await flush();
    expect(again.tabs).toEqual([]);
    expect(again.state().currentTask?.id).toBe("t2");
  });
});

describe("timing", () => {
  beforeEach(() => {
    vi.useFakeTimers({ now: T0 });
  });
  afterEach(() => {
    vi.useRealTimers();
    vi.unstubAllGlobals();
  });

  const advance = (ms: number) =>
    act(() => {
      vi.advanceTimersByTime(ms);
    });

  it("counts a 60-minute timer down from 59:59 as soon as part of a second has passed", async () => {
    installFakeHost();
    vi.setSystemTime(T0 + 1);
    renderView(Now, state({ currentTask: task({ timerMinutes: 60, timerStartedAt: iso(T0) }) }));
    expect(ringTime()).toBe("59:59");
    expect(document.querySelector(".ring svg")?.getAttribute("viewBox")).toBe("0 0 180 180");
  });

  it("shows 14:59 in the first second of 15 minutes, 14:58 in the second, and overtime after", async () => {
    installFakeHost();
    vi.setSystemTime(T0 + 500);
    renderView(Now, state({ currentTask: task({ timerMinutes: 15, timerStartedAt: iso(T0) }) }));
    expect(ringTime()).toBe("14:59");
    await advance(1000);
    expect(ringTime()).toBe("14:58");
    expect(screen.getByText("Mark done").className).toBe("pill");
    expect(screen.getByText("Set aside").className).toBe("pill pill--ghost");

    const circumference = 2 * Math.PI * 78;
    const offset = () => Number(document.querySelector(".ring__fill")?.getAttribute("stroke-dashoffset"));
    expect(offset()).toBeCloseTo(circumference * (1.5 / 900), 3);

    vi.setSystemTime(T0 + 900_000 - 500);
    await advance(1000);
    expect(ringTime()).toBe("+0:00");
    expect(classesOf(".ring")).toBe("ring ring--over");
    expect(screen.getByText("Time's up").className).toBe("ring__over");
    expect(offset()).toBeCloseTo(circumference, 6);

    await advance(1000);
    expect(ringTime()).toBe("+0:01");
  });

  it("names the timer, and politely tells when the time runs out", async () => {
    installFakeHost();
    vi.setSystemTime(T0 + 899_000);
    renderView(Now, state({ currentTask: task({ timerMinutes: 15, timerStartedAt: iso(T0) }) }));
    const timer = () => screen.getByRole("timer");
    const told = () => document.querySelector('.ring [aria-live="polite"]')?.textContent;
    expect([timer().getAttribute("aria-label"), timer().textContent, told()]).toEqual(["Time remaining", "0:01", ""]);
    await advance(2000);
    expect([timer().getAttribute("aria-label"), told()]).toEqual(["Over time", "Time's up. Now counting over time."]);
    expect(timer().textContent).toBe("+0:01Time's up");
  });

  it("keeps the full time of a timed task without a start time", async () => {
    installFakeHost();
    renderView(Now, state({ currentTask: task({ timerMinutes: 15 }) }));
    await advance(5000);
    expect(ringTime()).toBe("15:00");
    expect(classesOf(".ring")).toBe("ring");
  });

  const glides = () => document.querySelector(".ring__fill")!.classList.contains("ring__fill--glide");

  it.each([
    // minutes, device pixels per CSS pixel, whether a one-second step glides
    [1, 1, true],
    [8, 1, true],
    [9, 1, false],
    [15, 1, false],
    [60, 1, false],
    [15, 2, true],
    [25, 2, false],
  ])("a %i-minute timer at pixel ratio %i glides each second: %s", async (minutes, ratio, glide) => {
    vi.stubGlobal("devicePixelRatio", ratio);
    installFakeHost();
    vi.setSystemTime(T0 + 500);
    renderView(Now, state({ currentTask: task({ timerMinutes: minutes, timerStartedAt: iso(T0) }) }));
    expect(glides()).toBe(false);
    await advance(1000);
    expect(glides()).toBe(glide);
    await advance(1000);
    expect(glides()).toBe(glide);
  });

  it.each([
    [".ring__time", { timerMinutes: 15, timerStartedAt: iso(T0) }],
    [".elapsed__time span", { timerMinutes: 0 }],
  ])("writes each second's count into a new %s, not into the text shown", async (selector, timer) => {
    installFakeHost();
    vi.setSystemTime(T0 + 500);
    renderView(Now, state({ currentTask: task({ createdAt: iso(T0), ...timer }) }));
    const shown = document.querySelector(selector)!;
    const text = shown.textContent;
    await advance(1000);
    expect([shown.isConnected, shown.textContent]).toEqual([false, text]);
    expect(document.querySelector(selector)?.textContent).not.toBe(text);
  });

  it("stops refreshing while the window is hidden, and catches up from the clock when shown", async () => {
    let hidden = false;
    Object.defineProperty(document, "hidden", { configurable: true, get: () => hidden });
    const show = (shown: boolean) =>
      act(() => {
        hidden = !shown;
        document.dispatchEvent(new Event("visibilitychange"));
      });
    try {
      installFakeHost();
      vi.setSystemTime(T0 + 500);
      renderView(Now, state({ currentTask: task({ timerMinutes: 25, timerStartedAt: iso(T0) }) }));
      await advance(1000);
      expect([ringTime(), glides()]).toEqual(["24:58", false]);

      await show(false);
      expect(vi.getTimerCount()).toBe(0);
      await advance(60_000);
      expect(ringTime()).toBe("24:58");

      // Shown again: the minute missed is one large step, drawn at once and glided.
      await show(true);
      expect([ringTime(), glides()]).toEqual(["23:58", true]);
      await advance(1000);
      expect([ringTime(), glides()]).toEqual(["23:57", false]);
      expect(vi.getTimerCount()).toBe(1);
    } finally {
      delete (document as { hidden?: boolean }).hidden;
    }
  });

  it("counts No limit from when the task was set", async () => {
    installFakeHost();
    vi.setSystemTime(T0 + 65_000);
    renderView(Now, state({ currentTask: task({ createdAt: iso(T0), timerMinutes: 0 }) }));
    expect(document.querySelector(".elapsed__time")?.textContent).toBe("Elapsed 1:05");
    await advance(1000);
    expect(document.querySelector(".elapsed__time")?.textContent).toBe("Elapsed 1:06");
  });
});

describe("after a timer choice", () => {
  it("re-opens the chooser with Set a timer, without Back, until a choice or another task", async () => {
    const host = installFakeHost({
      start_task_timer: ({ minutes }) => state({ currentTask: task({ timerMinutes: minutes as number }) }),
    });
    const view = renderView(Now, state({ currentTask: task({ timerMinutes: 0 }) }));
    fireEvent.click(screen.getByText("Set a timer"));
    expect(document.querySelector(".chooser")).not.toBeNull();
    expect(document.querySelector(".now__actions")).not.toBeNull();
    expect(document.querySelector(".backarrow")).toBeNull();

    fireEvent.click(screen.getByText("30 min"));
    await flush();
    expect(host.callsOf("start_task_timer")).toEqual([{ minutes: 30 }]);
    expect(document.querySelector(".chooser")).toBeNull();
    expect(document.querySelector(".ring")).not.toBeNull();

    await view.push(state({ currentTask: task({ timerMinutes: 0 }) }));
    fireEvent.click(screen.getByText("Set a timer"));
    await view.push(state({ currentTask: task({ id: "t2", timerMinutes: 0 }) }));
    expect(document.querySelector(".chooser")).toBeNull();
    expect(document.querySelector(".elapsed")).not.toBeNull();
  });

  it.each([
    ["Mark done", "complete_current_task"],
    ["Set aside", "interrupt_current_task"],
  ])("%s calls %s and goes to the box", async (label, cmd) => {
    const host = installFakeHost({ [cmd]: () => state() });
    const view = renderView(Now, state({ currentTask: task({ timerMinutes: 0 }) }));
    fireEvent.click(screen.getByText(label));
    await flush();
    expect(host.callsOf(cmd)).toHaveLength(1);
    expect(view.tabs).toEqual(["later"]);
    expect(document.querySelector(".now--empty")).not.toBeNull();
  });
});
