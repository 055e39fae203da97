import { describe, expect, it, vi } from "vitest";
import { cleanup, fireEvent, screen } from "@testing-library/preact";
import { Later } from "./Later";
import { deferred, installFakeHost, item, state } from "../testing/fakeHost";
import { flush, renderView } from "../testing/harness";

const reminderAnswer = () => ({ enabled: true, time: "07:30" });
const texts = () => Array.from(document.querySelectorAll(".itemcard__text")).map((node) => node.textContent);
const editField = () => document.querySelector<HTMLInputElement>(".itemcard__edit");

function open(
  items = [item("a", "Call the bank"), item("b", "Buy stamps")],
  answers: Record<string, (args: Record<string, unknown>) => unknown> = {},
) {
  const host = installFakeHost({
    get_reminder: reminderAnswer,
    edit_later_item: ({ id, text }) =>
      state({ laterItems: items.map((it) => (it.id === id ? { ...it, text: text as string } : it)) }),
    ...answers,
  });
  const view = renderView(Later, state({ laterItems: items }));
  return { host, view };
}

describe("list", () => {
  it("lists pending thoughts newest first, with the foot cue", () => {
    installFakeHost({}, { label: "main", shortcutLabel: "Ctrl+Shift+Space", modKey: "Ctrl" });
    renderView(
      Later,
      state({ laterItems: [item("a", "A"), item("x", "X", "dropped"), item("b", "B"), item("c", "C")] }),
    );
    expect(screen.getByText("Where stray thoughts wait").className).toBe("later__head");
    expect(texts()).toEqual(["C", "B", "A"]);
    expect(document.querySelector(".itemcard")?.className).toBe("card itemcard");
    expect(document.querySelector(".later__cue--foot")?.textContent).toBe("Ctrl+Shift+Space to stash another");
    expect(document.querySelector(".later__empty")).toBeNull();
    expect(screen.getAllByText("Do now")[0]?.className).toBe("pill pill--sm");
    expect(screen.getAllByText("Drop")[0]?.className).toBe("linkbtn linkbtn--drop");
    expect(document.querySelector(".itemcard__text")?.getAttribute("title")).toBe("Click to edit");
  });

  it("shows the empty block when nothing is pending, even with dropped thoughts", () => {
    installFakeHost();
    renderView(Later, state({ laterItems: [item("x", "X", "dropped")] }));
    expect(document.querySelector(".later__list")).toBeNull();
    expect(document.querySelector(".later__emptyline")?.textContent).toBe("Your box is empty — and that's fine.");
    expect(document.querySelector(".later__empty .later__cue")?.textContent).toBe(
      "⌘⇧Space to stash the first stray thought",
    );
    expect(document.querySelector(".later__cue kbd")?.textContent).toBe("⌘⇧Space");
  });
});

describe("a Box of thousands", () => {
  it("draws the cards near the view, each with its place, a long thought clamped and whole when reworded", async () => {
    installFakeHost({ get_reminder: reminderAnswer });
    const long = "Plan the garden ".repeat(625).trim();
    const items = [...Array.from({ length: 2999 }, (_, n) => item(`i${n}`, `Thought ${n}`)), item("long", long)];
    const view = renderView(Later, state({ laterItems: items }));
    const cards = () => Array.from(document.querySelectorAll(".later__list > li"));
    expect(cards().length).toBeLessThan(60);
    expect([cards()[0].getAttribute("aria-posinset"), cards()[0].getAttribute("aria-setsize")]).toEqual(["1", "3000"]);
    expect(cards().at(-1)?.textContent).toContain("Thought 0");
    expect(document.querySelector(".itemcard__text")?.className).toBe("itemcard__text itemcard__text--clamped");
    const clamped = document.querySelectorAll(".itemcard__text--clamped");
    expect(clamped).toHaveLength(1);
    // Only the part five lines can show at the screen's width is in the page.
    expect(clamped[0].textContent).toBe(long.slice(0, (5 * window.screen.width) / 3));
    expect(clamped[0].textContent.length).toBeLessThan(long.length);

    fireEvent.click(clamped[0]);
    expect(editField()?.value).toBe(long);
    fireEvent.input(editField()!, { target: { value: "Plan the garden" } });
    // A thought stashed meanwhile moves the open card down; it stays open with what was typed.
    await view.push(state({ laterItems: [...items, item("new", "Stashed meanwhile")] }));
    expect(texts()[0]).toBe("Stashed meanwhile");
    expect(editField()?.value).toBe("Plan the garden");
    expect(editField()?.closest("li")?.getAttribute("aria-posinset")).toBe("2");
  });
});

describe("editing", () => {
  it("opens the clicked text in a focused field holding that text", () => {
    open();
    fireEvent.click(screen.getByText("Buy stamps"));
    expect(editField()?.value).toBe("Buy stamps");
    expect(document.activeElement).toBe(editField());
    expect(screen.queryAllByText("Do now")).toHaveLength(1);
  });

  it.each([
    ["Enter", "  Buy more stamps ", (f: HTMLInputElement) => fireEvent.keyDown(f, { key: "Enter" }), "Buy more stamps"],
    ["a click elsewhere", "Buy stamps today", (f: HTMLInputElement) => f.blur(), "Buy stamps today"],
    ["Escape", "Buy more stamps", (f: HTMLInputElement) => fireEvent.keyDown(f, { key: "Escape" }), null],
    ["the same text", "Buy stamps", (f: HTMLInputElement) => fireEvent.keyDown(f, { key: "Enter" }), null],
    [
      "the same text with spaces",
      "  Buy stamps  ",
      (f: HTMLInputElement) => fireEvent.keyDown(f, { key: "Enter" }),
      null,
    ],
    ["only spaces", "   ", (f: HTMLInputElement) => fireEvent.keyDown(f, { key: "Enter" }), null],
  ])("ending with %s after typing %j sends %j", async (_, typed, end, sent) => {
    const { host } = open();
    fireEvent.click(screen.getByText("Buy stamps"));
    const field = editField()!;
    fireEvent.input(field, { target: { value: typed } });
    end(field);
    await flush();
    expect(editField()).toBeNull();
    expect(host.callsOf("edit_later_item")).toEqual(sent === null ? [] : [{ id: "b", text: sent }]);
    expect(texts()).toContain(sent ?? "Buy stamps");
  });

  it("opens from the keyboard too, names its field, and gives the focus back to the thought", async () => {
    const { host } = open();
    const thought = screen.getByRole("button", { name: "Buy stamps" });
    expect(thought.tabIndex).toBe(0);
    for (const key of [" ", "Enter"]) {
      fireEvent.keyDown(screen.getByRole("button", { name: "Buy stamps" }), { key });
      expect(document.activeElement).toBe(editField());
      expect(editField()?.getAttribute("aria-label")).toBe("Reword thought");
      fireEvent.keyDown(editField()!, { key: "Escape" });
      await flush();
      expect(editField()).toBeNull();
      expect(document.activeElement).toBe(screen.getByRole("button", { name: "Buy stamps" }));
    }
    expect(host.callsOf("edit_later_item")).toEqual([]);
  });

  it("does not end the edit on an Enter that confirms an input-method composition", async () => {
    const { host } = open();
    fireEvent.click(screen.getByText("Buy stamps"));
    const field = editField()!;
    fireEvent.input(field, { target: { value: "切手を買う" } });
    fireEvent.keyDown(field, { key: "Enter", isComposing: true });
    fireEvent.keyDown(field, { key: "Enter", keyCode: 229 });
    expect(editField()).not.toBeNull();
    fireEvent.keyDown(field, { key: "Enter" });
    await flush();
    expect(host.callsOf("edit_later_item")).toEqual([{ id: "b", text: "切手を買う" }]);
  });

  it("opens a refused edit again with its text and the host's reason, and Escape gives the old text back", async () => {
    const { host } = open(undefined, {
      edit_later_item: () => Promise.reject(new Error("The store is busy.")),
    });
    fireEvent.click(screen.getByText("Buy stamps"));
    fireEvent.input(editField()!, { target: { value: "Sell stamps" } });
    fireEvent.keyDown(editField()!, { key: "Enter" });
    await flush();
    expect(host.callsOf("edit_later_item")).toHaveLength(1);
    expect(editField()?.value).toBe("Sell stamps");
    expect(document.querySelector("#itemcard-length [role=status]")?.textContent).toBe("The store is busy.");
    fireEvent.input(editField()!, { target: { value: "Sell stamps!" } });
    expect(document.querySelector("#itemcard-length [role=status]")?.textContent).toBe("");
    fireEvent.keyDown(editField()!, { key: "Escape" });
    await flush();
    expect(texts()).toEqual(["Buy stamps", "Call the bank"]);
  });

  it("keeps an edit too long to store open with its text, says why, and sends nothing", async () => {
    const { host } = open();
    fireEvent.click(screen.getByText("Buy stamps"));
    const long = "a".repeat(10_001);
    fireEvent.input(editField()!, { target: { value: ` ${long} ` } });
    const line = () => document.querySelector("#itemcard-length [role=status]")?.textContent;
    expect(line()).toBe("This thought is 10,001 characters; the limit is 10,000.");
    expect(editField()!.getAttribute("aria-describedby")).toBe("itemcard-length");
    expect(editField()!.getAttribute("aria-invalid")).toBe("true");
    fireEvent.keyDown(editField()!, { key: "Enter" });
    await flush();
    // Clicking elsewhere keeps it too.
    fireEvent.blur(editField()!);
    await flush();
    expect(editField()?.value).toBe(` ${long} `);
    expect(host.callsOf("edit_later_item")).toEqual([]);
    fireEvent.input(editField()!, { target: { value: "a".repeat(9_600) } });
    expect(line()).toBe("");
    expect(document.querySelector("#itemcard-length .lengthnote__count")?.textContent).toBe(
      "9,600 of 10,000 characters",
    );
    fireEvent.keyDown(editField()!, { key: "Enter" });
    await flush();
    expect(host.callsOf("edit_later_item")).toEqual([{ id: "b", text: "a".repeat(9_600) }]);
  });

  it("moving to another item ends the open edit first", async () => {
    const { host } = open();
    fireEvent.click(screen.getByText("Buy stamps"));
    fireEvent.input(editField()!, { target: { value: "Buy ten stamps" } });
    editField()!.blur(); // the press on the other text takes the focus away first
    fireEvent.click(screen.getByText("Call the bank"));
    await flush();
    expect(host.callsOf("edit_later_item")).toEqual([{ id: "b", text: "Buy ten stamps" }]);
    expect(editField()?.value).toBe("Call the bank");
  });
});

describe("actions", () => {
  it("Do now promotes the thought and selects Now; a failure stays on the box", async () => {
    const { host, view } = open(undefined, {
      promote_later_item: () =>
        state({ currentTask: { id: "t", title: "Buy stamps", status: "active", createdAt: "", fromLater: true } }),
    });
    fireEvent.click(screen.getAllByText("Do now")[0]);
    await flush();
    expect(host.callsOf("promote_later_item")).toEqual([{ id: "b" }]);
    expect(view.tabs).toEqual(["now"]);

    cleanup();
    const failing = open(undefined, { promote_later_item: () => Promise.reject(new Error("no")) });
    fireEvent.click(screen.getAllByText("Do now")[0]);
    await flush();
    expect(failing.view.tabs).toEqual([]);
    expect(texts()).toEqual(["Buy stamps", "Call the bank"]);
  });

  it("Drop drops the thought at once", async () => {
    const { host, view } = open(undefined, {
      drop_later_item: () => state({ laterItems: [item("a", "Call the bank")] }),
    });
    fireEvent.click(screen.getAllByText("Drop")[1]);
    await flush();
    expect(host.callsOf("drop_later_item")).toEqual([{ id: "a" }]);
    expect(view.state().laterItems).toHaveLength(1);
  });
});

describe("reminder control", () => {
  const checkbox = () => document.querySelector<HTMLInputElement>(".reminder__toggle input")!;
  const time = () => document.querySelector<HTMLInputElement>(".reminder__time")!;
  const seen = () => document.querySelector<HTMLElement>(".reminder")!.style.visibility !== "hidden";
  // The control remembers the setting for the page's life: each case starts a fresh page.
  const freshLater = async () => {
    vi.resetModules();
    return (await import("./Later")).Later;
  };

  it("stays unseen until the host's setting is known, then sends every change with both values", async () => {
    const Fresh = await freshLater();
    const host = installFakeHost({ get_reminder: reminderAnswer, set_reminder: (args) => args });
    renderView(Fresh, state());
    expect(seen()).toBe(false);
    await flush();
    expect([seen(), checkbox().checked, time().value]).toEqual([true, true, "07:30"]);
    expect(document.querySelector(".reminder")?.textContent).toBe("Daily reminder atto look back");

    fireEvent.click(checkbox());
    fireEvent.input(time(), { target: { value: "08:15" } });
    fireEvent.input(time(), { target: { value: "" } });
    expect(host.callsOf("set_reminder")).toEqual([
      { enabled: false, time: "07:30" },
      { enabled: false, time: "08:15" },
      { enabled: false, time: "" },
    ]);
  });

  it("shown anew, shows the setting it last knew at once, then the host's answer", async () => {
    const Fresh = await freshLater();
    const answer = deferred<unknown>();
    installFakeHost({ get_reminder: reminderAnswer, set_reminder: (args) => args });
    renderView(Fresh, state());
    await flush();
    fireEvent.input(time(), { target: { value: "08:45" } });
    cleanup();

    const host = installFakeHost({ get_reminder: () => answer.promise });
    renderView(Fresh, state());
    expect([seen(), checkbox().checked, time().value]).toEqual([true, true, "08:45"]);
    expect(host.callsOf("get_reminder")).toHaveLength(1);
    // Changed meanwhile from elsewhere (another window, the command line).
    answer.resolve({ enabled: false, time: "09:10" });
    await flush();
    expect([checkbox().checked, time().value]).toEqual([false, "09:10"]);
  });

  it("shows off and 18:00 when get_reminder fails, and asks again when shown anew", async () => {
    const Fresh = await freshLater();
    const host = installFakeHost({ get_reminder: () => Promise.reject(new Error("no")) });
    renderView(Fresh, state());
    await flush();
    expect([seen(), checkbox().checked, time().value]).toEqual([true, false, "18:00"]);
    cleanup();
    renderView(Fresh, state());
    await flush();
    expect(host.callsOf("get_reminder")).toHaveLength(2);
  });
});
