import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, screen } from "@testing-library/preact";
import { Done } from "./Done";
import { installFakeHost, state, task } from "../testing/fakeHost";
import { flush, renderView } from "../testing/harness";

const done = [
  task({ id: "b", title: "Newer", status: "done", completedAt: "2025-03-05T08:07:00+00:00" }),
  task({ id: "a", title: "Older", status: "done", completedAt: "not a time" }),
  task({ id: "c", title: "Undated", status: "done" }),
];

const rows = () =>
  Array.from(document.querySelectorAll(".donerow")).map((row) =>
    Array.from(row.children).map((cell) => `${cell.className}:${cell.textContent?.replace(/\s/g, " ")}`),
  );

describe("Done view", () => {
  it("shows Nothing yet. without a clear button or note when empty", () => {
    installFakeHost();
    renderView(Done, state());
    expect(screen.getByText("What you've cleared").className).toBe("done__head");
    expect(screen.getByText("Nothing yet.").className).toBe("done__empty");
    expect(document.querySelector(".done__bar button")).toBeNull();
    expect(document.querySelector(".done__note")).toBeNull();
  });

  it("lists the tasks in the host's order with their completion times", () => {
    installFakeHost();
    renderView(Done, state({ doneTasks: done }));
    // Completion times are local; the tests run in Pacific/Auckland (UTC+13 in March).
    expect(rows()).toEqual([
      ["donerow__check:✓", "donerow__title:Newer", "donerow__time:Mar 5, 9:07 PM"],
      ["donerow__check:✓", "donerow__title:Older", "donerow__time:"],
      ["donerow__check:✓", "donerow__title:Undated"],
    ]);
    expect(screen.getByText("Completed items clear themselves after 7 days.").className).toBe("done__note");
  });

  describe("two-tap clear", () => {
    beforeEach(() => {
      vi.useFakeTimers();
    });
    afterEach(() => {
      vi.useRealTimers();
    });

    const button = () => document.querySelector(".done__bar .linkbtn")!;

    it("arms for 3 seconds on the first tap and sends nothing", async () => {
      const host = installFakeHost();
      renderView(Done, state({ doneTasks: done }));
      fireEvent.click(button());
      expect(button().textContent).toBe("Tap again to clear all");
      await act(() => {
        vi.advanceTimersByTime(2999);
      });
      expect(button().textContent).toBe("Tap again to clear all");
      await act(() => {
        vi.advanceTimersByTime(1);
      });
      expect(button().textContent).toBe("Clear all");
      expect(host.calls).toEqual([]);
    });

    it("clears on a second tap within the window", async () => {
      const host = installFakeHost({ clear_done_tasks: () => state() });
      renderView(Done, state({ doneTasks: done }));
      fireEvent.click(button());
      await act(() => {
        vi.advanceTimersByTime(2500);
      });
      fireEvent.click(button());
      await flush();
      expect(host.callsOf("clear_done_tasks")).toHaveLength(1);
      expect(screen.getByText("Nothing yet.")).toBeTruthy();
    });

    it("leaves the list after a failed clear, disarmed, and is disarmed when shown anew", async () => {
      installFakeHost({ clear_done_tasks: () => Promise.reject(new Error("no")) });
      renderView(Done, state({ doneTasks: done }));
      fireEvent.click(button());
      fireEvent.click(button());
      await flush();
      expect(rows()).toHaveLength(3);
      expect(button().textContent).toBe("Clear all");

      fireEvent.click(button());
      cleanup();
      renderView(Done, state({ doneTasks: done }));
      expect(button().textContent).toBe("Clear all");
    });
  });
});
