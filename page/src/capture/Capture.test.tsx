import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, fireEvent, render } from "@testing-library/preact";
import { Capture } from "./Capture";
import { deferred, installFakeHost, state } from "../testing/fakeHost";
import { flush } from "../testing/harness";

const field = () => document.querySelector<HTMLInputElement>(".capture__input")!;
const panelClass = () => document.querySelector(".capture")?.className;
const type = (text: string) => fireEvent.input(field(), { target: { value: text } });
const advance = (ms: number) =>
  act(() => {
    vi.advanceTimersByTime(ms);
  });

function open(answers = {}) {
  const host = installFakeHost(
    { add_later_item: () => state(), close_capture: () => null, get_save_status: () => ({ saved: true }), ...answers },
    { label: "capture", shortcutLabel: "Ctrl+Shift+Space", modKey: "Ctrl" },
  );
  render(<Capture />);
  // The panel asks once, as it mounts, whether saving works; the cases below count what follows.
  expect(host.calls.map((call) => call.cmd)).toEqual(["get_save_status"]);
  host.calls.length = 0;
  return host;
}

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

describe("capture panel", () => {
  it("shows the field and the hint with the platform's key, and focuses on the first frame", async () => {
    open();
    expect(panelClass()).toBe("capture is-entering");
    expect(field().placeholder).toBe("Stash whatever just popped up…");
    expect(document.querySelector(".capture__hint")?.textContent).toBe("Ctrl / Shift + Enter to stash·Esc to cancel");
    expect(document.querySelector(".capture__dot")?.textContent).toBe("·");
    await advance(16);
    expect(document.activeElement).toBe(field());
  });

  it.each([
    ["Ctrl+Enter", { ctrlKey: true }, "  buy  oat milk ", [{ text: "buy  oat milk" }]],
    ["⌘+Enter", { metaKey: true }, "call mum", [{ text: "call mum" }]],
    ["Shift+Enter", { shiftKey: true }, "call mum", [{ text: "call mum" }]],
    ["Ctrl+Enter on blank text", { ctrlKey: true }, "   ", []],
  ])("%s leaves, stashing %j only after 110 ms, then closes", async (_, modifiers, text, stashed) => {
    const host = open();
    type(text);
    fireEvent.keyDown(field(), { key: "Enter", ...modifiers });
    expect(panelClass()).toBe("capture is-leaving");
    await advance(109);
    expect(host.calls).toEqual([]);
    await advance(1);
    await flush();
    expect(host.callsOf("add_later_item")).toEqual(stashed);
    expect(host.calls.at(-1)?.cmd).toBe("close_capture");
    expect(panelClass()).toBe("capture is-entering");
    expect(field().value).toBe(text);
  });

  it("Escape leaves without a stash; plain Enter does nothing", async () => {
    const host = open();
    type("a thought");
    fireEvent.keyDown(field(), { key: "Enter" });
    await advance(200);
    expect(host.calls).toEqual([]);
    fireEvent.keyDown(field(), { key: "Escape" });
    await advance(110);
    await flush();
    expect(host.calls.map((call) => call.cmd)).toEqual(["close_capture"]);
  });

  it("closes only after the stash was answered, and leaves once for repeated keys", async () => {
    const stash = deferred<unknown>();
    const host = open({ add_later_item: () => stash.promise });
    type("one");
    fireEvent.keyDown(field(), { key: "Enter", ctrlKey: true });
    fireEvent.keyDown(field(), { key: "Enter", ctrlKey: true });
    fireEvent.keyDown(field(), { key: "Escape" });
    await advance(110);
    await flush();
    expect(host.calls.map((call) => call.cmd)).toEqual(["add_later_item"]);
    stash.resolve(state());
    await flush();
    expect(host.calls.map((call) => call.cmd)).toEqual(["add_later_item", "close_capture"]);
  });

  it("capture-opened empties the field, stops leaving, and focuses and selects on the next frame", async () => {
    const close = deferred<null>();
    const host = open({ close_capture: () => close.promise });
    type("typed before");
    fireEvent.keyDown(field(), { key: "Escape" });
    await advance(110);
    expect(panelClass()).toBe("capture is-leaving");

    field().blur();
    const select = vi.spyOn(HTMLInputElement.prototype, "select");
    await act(() => host.emit("capture-opened", null));
    expect(panelClass()).toBe("capture is-entering");
    expect(field().value).toBe("");
    await advance(16);
    expect(document.activeElement).toBe(field());
    expect(select).toHaveBeenCalled();
  });

  it("comes back with the text kept when the stash fails", async () => {
    const host = open({ add_later_item: () => Promise.reject(new Error("no")) });
    type("keep me");
    fireEvent.keyDown(field(), { key: "Enter", shiftKey: true });
    await advance(110);
    await flush();
    expect(host.calls.map((call) => call.cmd)).toEqual(["add_later_item"]);
    expect(panelClass()).toBe("capture is-entering");
    expect(field().value).toBe("keep me");
  });

  describe("when saving fails", () => {
    const failing = { saved: false, reason: "the store file cannot be read: Permission denied" };
    const notice = () => document.querySelector('.capture [role="status"]')!;

    it("says so before a stash, and after one stays open with the field emptied until Escape", async () => {
      let saved: unknown = failing;
      const host = open({ get_save_status: () => failing });
      host.answers.add_later_item = () => {
        // The host raises save-status before it answers the change it could not write.
        host.emit("save-status", saved);
        return state();
      };
      await flush();
      expect(notice().textContent).toContain(
        "Changes are not being saved. The store file cannot be read: Permission denied.",
      );
      type("buy oat milk");
      fireEvent.keyDown(field(), { key: "Enter", ctrlKey: true });
      await advance(110);
      await flush();
      expect(host.calls.map((call) => call.cmd)).toEqual(["add_later_item"]);
      expect(panelClass()).toBe("capture is-entering");
      expect(field().value).toBe("");
      expect(notice().textContent).toContain("That thought is not saved to disk.");
      expect(notice().textContent).toContain("Esc to close");

      fireEvent.keyDown(field(), { key: "Escape" });
      await advance(110);
      await flush();
      expect(host.calls.map((call) => call.cmd)).toEqual(["add_later_item", "close_capture"]);

      // A stash whose save works again closes as usual, and the notice goes.
      await act(() => host.emit("capture-opened", null));
      saved = { saved: true };
      type("call mum");
      fireEvent.keyDown(field(), { key: "Enter", ctrlKey: true });
      await advance(110);
      await flush();
      expect(host.calls.map((call) => call.cmd).slice(2)).toEqual(["add_later_item", "close_capture"]);
      expect(notice().textContent).toBe("");
      expect(document.querySelector(".capture__hint")?.textContent).toBe("Ctrl / Shift + Enter to stash·Esc to cancel");
    });
  });

  describe("a thought too long to stash", () => {
    const line = () => document.querySelector(".capture__refusal")?.textContent;
    const hint = () => document.querySelector(".capture__hint")?.textContent;

    it("keeps the panel open with the text, says how long it is, and counts near the limit", async () => {
      const host = open();
      type("x".repeat(9_499));
      expect(hint()).toBe("Ctrl / Shift + Enter to stash·Esc to cancel");
      // As the host counts: an emoji is one character, white space around is not counted.
      type(` ${"😀".repeat(9_600)} `);
      expect(document.querySelector(".capture__count")?.textContent).toBe("9,600 of 10,000 characters");
      type(` ${"😀".repeat(10_412)} `);
      expect(line()).toBe("This thought is 10,412 characters; the limit is 10,000.");
      expect(hint()).toBe("This thought is 10,412 characters; the limit is 10,000.·Esc to cancel");
      expect(field().getAttribute("aria-describedby")).toBe("capture-length");
      expect(
        document.getElementById("capture-length")?.contains(document.querySelector("[role=status].capture__refusal")),
      ).toBe(true);
      fireEvent.keyDown(field(), { key: "Enter", ctrlKey: true });
      await advance(200);
      await flush();
      expect(panelClass()).toBe("capture is-entering");
      expect(host.calls).toEqual([]);
      expect(field().value).toBe(` ${"😀".repeat(10_412)} `);
    });

    it("shows the host's refusal and keeps the text when the host refuses anyway", async () => {
      const host = open({ add_later_item: () => Promise.reject(new Error("The store refused it.")) });
      type("call mum");
      fireEvent.keyDown(field(), { key: "Enter", ctrlKey: true });
      await advance(110);
      await flush();
      expect(host.calls.map((call) => call.cmd)).toEqual(["add_later_item"]);
      expect(panelClass()).toBe("capture is-entering");
      expect(field().value).toBe("call mum");
      expect(line()).toBe("The store refused it.");
      type("call mum now");
      expect(line()).toBe("");
      expect(hint()).toBe("Ctrl / Shift + Enter to stash·Esc to cancel");
    });
  });
});
