import type { AppState } from "./types";

// Every answer and every state-changed brings the whole state, and the page
// replaces its copy with it. Where a record, a list or the whole state equals
// the one shown, the one shown is kept: the new copy is still exactly what
// arrived, and the rows and views drawn from the unchanged parts see the same
// objects and need not draw again.

type Plain = Record<string, unknown>;

function sameRecord(a: unknown, b: unknown): boolean {
  if (a === b) return true;
  if (typeof a !== "object" || typeof b !== "object" || a === null || b === null) return false;
  const before = a as Plain;
  const after = b as Plain;
  // Loops rather than Object.keys: this runs for every record of a list of
  // thousands on each change, and allocates nothing.
  let count = 0;
  for (const key in after) {
    if (before[key] !== after[key]) return false;
    count++;
  }
  for (const key in before) if (--count < 0 || !(key in after)) return false;
  return count === 0;
}

function keepRecord<R>(before: R, after: R): R {
  return sameRecord(before, after) ? before : after;
}

/** The new list, with each record that equals the shown one with its id taken from the shown list. */
function keepList<R extends { id: string }>(before: readonly R[], after: R[]): R[] {
  if (!(before instanceof Array) || !(after instanceof Array)) return after;
  let byId: Map<string, R> | undefined;
  let allKept = before.length === after.length;
  const list = after.map((record, index) => {
    // Most changes leave every other record where it was: look there first.
    let old: R | undefined = before[index];
    if (old?.id !== record.id) old = (byId ??= new Map(before.map((entry) => [entry.id, entry]))).get(record.id);
    const kept = old !== undefined && sameRecord(old, record) ? old : record;
    if (kept !== before[index]) allKept = false;
    return kept;
  });
  return allKept ? (before as R[]) : list;
}

export function keepUnchanged(shown: AppState, next: AppState): AppState {
  if (shown === next) return shown;
  const kept: AppState = {
    ...next,
    currentTask: keepRecord(shown.currentTask, next.currentTask),
    laterItems: keepList(shown.laterItems, next.laterItems),
    doneTasks: keepList(shown.doneTasks, next.doneTasks),
  };
  const same = (Object.keys(kept) as (keyof AppState)[]).every((key) => kept[key] === shown[key]);
  return same && Object.keys(shown).length === Object.keys(kept).length ? shown : kept;
}
