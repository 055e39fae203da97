import { describe, expect, it } from "vitest";
import { keepUnchanged } from "./state";
import type { AppState } from "./types";

const copy = <T>(value: T): T => JSON.parse(JSON.stringify(value)) as T;
const thought = (id: string, text: string, status = "pending") => ({
  id,
  text,
  status,
  createdAt: "2025-03-05T08:00:00+00:00",
});
const task = {
  id: "t",
  title: "Write",
  status: "active",
  createdAt: "2025-03-05T08:00:00+00:00",
  timerMinutes: 25,
  fromLater: false,
};
const shown: AppState = {
  currentTask: task,
  laterItems: [thought("a", "A"), thought("b", "B"), thought("c", "C")],
  doneTasks: [{ ...task, id: "d", status: "done", completedAt: "2025-03-05T09:00:00+00:00" }],
  lastReviewedAt: "2025-03-05T08:30:00+00:00",
};

describe("a new state keeps the records that did not change", () => {
  it("gives back the state shown when the same state arrives again", () => {
    expect(keepUnchanged(shown, copy(shown))).toBe(shown);
  });

  it("keeps each unchanged record and list, and takes every change", () => {
    const next = copy(shown);
    next.laterItems[1].text = "B, reworded";
    next.laterItems.push(thought("e", "E"));
    next.laterItems.splice(0, 1); // and one left, so the others moved up
    const kept = keepUnchanged(shown, next);
    expect(kept).toEqual(next);
    expect(kept.laterItems.map((item) => item === shown.laterItems.find((old) => old.id === item.id))).toEqual([
      false,
      true,
      false,
    ]);
    expect(kept.doneTasks).toBe(shown.doneTasks);
    expect(kept.currentTask).toBe(shown.currentTask);
  });

  it.each([
    ["a field's value", (s: AppState) => (s.currentTask!.timerMinutes = 0)],
    ["a field added", (s: AppState) => (s.currentTask!.timerStartedAt = "2025-03-05T08:01:00+00:00")],
    ["a field left out", (s: AppState) => delete s.currentTask!.timerMinutes],
    ["no current task", (s: AppState) => (s.currentTask = null)],
    ["the list's order", (s: AppState) => s.laterItems.reverse()],
    ["a state field left out", (s: AppState) => delete s.lastReviewedAt],
  ])("sees a change of %s", (_, change) => {
    const next = copy(shown);
    change(next);
    const kept = keepUnchanged(shown, next);
    expect(kept).not.toBe(shown);
    expect(kept).toEqual(next);
  });

  it("takes a list that is not a list as it came", () => {
    const next = { ...copy(shown), laterItems: null } as unknown as AppState;
    expect(keepUnchanged(shown, next).laterItems).toBeNull();
  });
});
