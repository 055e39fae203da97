import { describe, expect, it, vi } from "vitest";
import { act, fireEvent, render, screen, waitFor } from "@testing-library/preact";
import { App } from "./App";
import { deferred, installFakeHost, item, state, task } from "../testing/fakeHost";
import type { AppState } from "../types";

const reminder = () => ({ enabled: false, time: "18:00" });

function start(initial: AppState | Promise<AppState> = state()) {
  const host = installFakeHost({ get_state: () => initial, get_reminder: reminder });
  const view = render(<App />);
  return { host, view };
}

// Lets the get_state answer arrive and render.
async function ready(host: ReturnType<typeof start>["host"]) {
  await waitFor(() => expect(host.callsOf("get_state")).toHaveLength(1));
  await act(() => new Promise((resolve) => setTimeout(resolve, 0)));
}

const tabLabels = () => Array.from(document.querySelectorAll(".tab")).map((tab) => tab.textContent);
const emit = (host: ReturnType<typeof start>["host"], event: string, payload: unknown = null) =>
  act(() => host.emit(event, payload));

describe("app frame", () => {
  it("opens on the Box tab with the tab bar, drag handle and footer, and switches tabs", async () => {
    const { host } = start();
    expect(tabLabels()).toEqual(["Box", "Now", "Done"]);
    expect(document.querySelector(".tab--active")?.textContent).toBe("Box");
    expect(document.querySelector(".app__drag")?.hasAttribute("data-drag-region")).toBe(true);
    expect(screen.getByText("Send feedback").className).toBe("linkbtn appfoot__btn");
    expect(document.querySelector(".later")).not.toBeNull();
    expect(host.callsOf("get_state")).toHaveLength(1);

    fireEvent.click(screen.getByText("Done"));
    expect(document.querySelector(".tab--active")?.textContent).toBe("Done");
    expect(document.querySelector(".done")).not.toBeNull();
  });

  it("leaves the drag strip out where the window has a title bar of its own", () => {
    installFakeHost({ get_state: () => state(), get_reminder: reminder }, { label: "main", titleBar: "native" });
    render(<App />);
    expect(document.querySelector(".tabs")).not.toBeNull();
    expect(document.querySelector(".app__drag")).toBeNull();
    expect(document.querySelector("[data-drag-region]")).toBeNull();
  });

  it("replaces its state with get_state's answer and with every state-changed", async () => {
    const { host } = start(state({ laterItems: [item("a", "Call the bank")] }));
    await screen.findByText("Call the bank");
    await emit(host, "state-changed", state({ laterItems: [item("b", "Buy stamps")] }));
    expect(screen.queryByText("Call the bank")).toBeNull();
    expect(screen.getByText("Buy stamps")).toBeTruthy();
  });

  it("shows an early state-changed at once and then the later get_state answer", async () => {
    const answer = deferred<AppState>();
    const { host } = start(answer.promise);
    await emit(host, "state-changed", state({ laterItems: [item("a", "From the event")] }));
    expect(screen.getByText("From the event")).toBeTruthy();
    answer.resolve(state({ laterItems: [item("b", "From get_state")] }));
    await screen.findByText("From get_state");
    expect(screen.queryByText("From the event")).toBeNull();
  });

  it("keeps the empty state when get_state fails", async () => {
    installFakeHost({ get_reminder: reminder });
    render(<App />);
    await screen.findByText("Your box is empty — and that's fine.");
  });

  it("enters focus mode only for an active task and leaves it when the task ends", async () => {
    const { host } = start(state({ currentTask: task({ status: "done" }) }));
    await ready(host);
    fireEvent.click(screen.getByText("Now"));
    expect(tabLabels()).toHaveLength(3);
    expect(document.querySelector(".now--empty")).not.toBeNull();
    fireEvent.click(screen.getByText("Done"));

    await emit(host, "state-changed", state({ currentTask: task() }));
    expect(document.querySelector(".tabs")).toBeNull();
    expect(document.querySelector(".appfoot")).toBeNull();
    expect(document.querySelector(".app__drag")).not.toBeNull();
    expect(screen.getByText("Write the headings").tagName).toBe("H1");

    // open-review in focus mode selects the tab for later but changes nothing shown.
    await emit(host, "open-review");
    expect(document.querySelector(".now")).not.toBeNull();
    await emit(host, "state-changed", state());
    expect(document.querySelector(".tab--active")?.textContent).toBe("Box");
    expect(document.querySelector(".later")).not.toBeNull();
  });

  it("opens the feedback sheet from the footer and from open-feedback, also in focus mode", async () => {
    const { host } = start();
    await ready(host);
    fireEvent.click(screen.getByText("Send feedback"));
    expect(document.querySelector(".sheet")).not.toBeNull();
    fireEvent.click(screen.getByText("Cancel"));
    expect(document.querySelector(".sheet")).toBeNull();

    await emit(host, "state-changed", state({ currentTask: task() }));
    await emit(host, "open-feedback");
    expect(document.querySelector(".sheet")).not.toBeNull();
    expect(document.querySelector(".now")).not.toBeNull();
  });
});

describe("a long list", () => {
  it("draws again only the rows whose record a state-changed changed", async () => {
    const tasks = Array.from({ length: 1000 }, (_, n) =>
      task({ id: `d${n}`, title: `Task ${n}`, status: "done", completedAt: "2025-03-05T08:07:00+00:00" }),
    );
    const { host } = start(state({ doneTasks: tasks }));
    await ready(host);
    fireEvent.click(screen.getByText("Done"));
    // Each drawn row formats its time once: the count of formats is the count of rows drawn.
    const formats = vi.spyOn(Intl.DateTimeFormat.prototype as unknown as { format: unknown }, "format", "get");
    const copy = JSON.parse(JSON.stringify(tasks)) as typeof tasks;
    copy[2].title = "Task 2, renamed";
    await emit(host, "state-changed", state({ doneTasks: copy }));
    expect(screen.getByText("Task 2, renamed")).toBeTruthy();
    expect(formats).toHaveBeenCalledTimes(1);
    await emit(host, "state-changed", state({ doneTasks: JSON.parse(JSON.stringify(copy)) as typeof tasks }));
    expect(formats).toHaveBeenCalledTimes(1);
    expect(document.querySelectorAll(".donerow").length).toBeLessThan(60);
  });
});

describe("save notice", () => {
  const failing = { saved: false, reason: "the store file cannot be read: Permission denied" };
  const notice = () => document.querySelector('.app [role="status"].savenotice');

  it("shows while saving fails, in every state of the frame, and goes once a save succeeds", async () => {
    const host = installFakeHost({ get_state: () => state(), get_reminder: reminder, get_save_status: () => failing });
    render(<App />);
    await waitFor(() => expect(notice()?.textContent).toContain("Changes are not being saved"));
    expect(notice()?.textContent).toContain(
      "The store file cannot be read: Permission denied. Your changes are kept while Brenlo stays open.",
    );
    await emit(host, "state-changed", state({ currentTask: task() }));
    expect(notice()?.textContent).toContain("Changes are not being saved");
    await emit(host, "save-status", { saved: false, reason: "the disk is full" });
    expect(notice()?.textContent).toContain("The disk is full.");
    await emit(host, "save-status", { saved: true });
    expect(notice()?.textContent).toBe("");
    expect(notice()?.className).toBe("savenotice");
  });

  it.each([
    ["an event before the answer", "event", "answer", false],
    ["the answer before an event", "answer", "event", true],
  ])("shows whatever arrived last: %s", async (_, first, second, shownAtEnd) => {
    const answer = deferred<unknown>();
    const host = installFakeHost({
      get_state: () => state(),
      get_reminder: reminder,
      get_save_status: () => answer.promise,
    });
    render(<App />);
    const arrive = async (what: string) =>
      what === "answer"
        ? act(async () => {
            answer.resolve({ saved: true });
            await answer.promise;
          })
        : emit(host, "save-status", failing);
    await arrive(first);
    await arrive(second);
    expect(notice()?.textContent !== "").toBe(shownAtEnd);
  });
});

describe("a refused command", () => {
  const notice = () => document.querySelector('.app [role="status"].savenotice');

  it("shows the host's reason in the notice, goes with the next change, and can be dismissed", async () => {
    const host = installFakeHost({
      get_state: () => state({ laterItems: [item("a", "Call the bank")] }),
      get_reminder: reminder,
      get_save_status: () => ({ saved: true }),
      drop_later_item: () => Promise.reject(new Error('drop_later_item: argument "id" is missing')),
    });
    render(<App />);
    await waitFor(() => expect(screen.getByText("Call the bank")).toBeTruthy());
    fireEvent.click(screen.getByText("Drop"));
    await waitFor(() => expect(notice()?.textContent).toContain("That didn't go through"));
    expect(notice()?.textContent).toContain('Drop_later_item: argument "id" is missing.');
    expect(notice()?.className).toBe("savenotice savenotice--on");
    expect(screen.getByText("Call the bank")).toBeTruthy();
    await emit(host, "state-changed", state());
    expect(notice()?.textContent).toBe("");

    await emit(host, "state-changed", state({ laterItems: [item("a", "Call the bank")] }));
    fireEvent.click(screen.getByText("Drop"));
    await waitFor(() => expect(notice()?.textContent).toContain("That didn't go through"));
    fireEvent.click(screen.getByText("Dismiss"));
    expect(notice()?.textContent).toBe("");
  });
});

describe("tab list", () => {
  it("names the selected tab to assistive technology and moves with the arrow keys, Home and End", async () => {
    const { host } = start();
    await ready(host);
    expect(screen.getByRole("tablist").getAttribute("aria-label")).toBe("Views");
    const tabs = () => screen.getAllByRole("tab");
    const selected = () =>
      tabs()
        .filter((tab) => tab.getAttribute("aria-selected") === "true")
        .map((tab) => tab.textContent);
    expect(selected()).toEqual(["Box"]);
    expect(tabs().map((tab) => tab.tabIndex)).toEqual([0, -1, -1]);
    expect(document.getElementById("app-view")?.getAttribute("aria-labelledby")).toBe("tab-later");

    for (const [key, expected] of [
      ["ArrowLeft", "Done"],
      ["ArrowRight", "Box"],
      ["End", "Done"],
      ["Home", "Box"],
      ["ArrowRight", "Now"],
    ]) {
      fireEvent.keyDown(document.activeElement === document.body ? tabs()[0] : document.activeElement!, { key });
      await act(() => Promise.resolve());
      expect([selected(), document.activeElement?.textContent]).toEqual([[expected], expected]);
    }
  });
});
