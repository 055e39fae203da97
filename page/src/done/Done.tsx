import { useEffect, useRef, useState } from "preact/hooks";
import { commands } from "../host";
import type { FocusTask, ViewProps } from "../types";
import { formatDoneTime } from "../text";
import { focusAfterRender, selectedTab } from "../focus";
import { memoRow, WindowedList } from "../list/WindowedList";

const ARM_MS = 3000;

// A row's height before it is drawn (style.css has the real sizes): 14px text
// wrapping beside the check mark and the time, 11px padding and a 1px rule.
const ROW_PADDING = 23;
const LINE = 17;
const CHAR_WIDTH = 6.9;
const BESIDE_TITLE = 140;

const idOf = (task: FocusTask) => task.id;
const estimateRow = (task: FocusTask, width: number) =>
  ROW_PADDING + LINE * Math.max(1, Math.ceil((task.title.length * CHAR_WIDTH) / Math.max(60, width - BESIDE_TITLE)));

const DoneRow = memoRow(({ task }: { task: FocusTask }) => (
  <>
    <span class="donerow__check" aria-hidden="true">
      ✓
    </span>
    <span class="donerow__title">{task.title}</span>
    {task.completedAt !== undefined && <span class="donerow__time">{formatDoneTime(task.completedAt)}</span>}
  </>
));
const doneRow = (task: FocusTask) => <DoneRow task={task} />;

export function Done({ state, setState }: ViewProps) {
  const tasks = state.doneTasks;
  const [armed, setArmed] = useState(false);
  const disarm = useRef<ReturnType<typeof setTimeout>>();

  useEffect(() => () => clearTimeout(disarm.current), []);

  const tap = () => {
    clearTimeout(disarm.current);
    if (!armed) {
      setArmed(true);
      disarm.current = setTimeout(() => setArmed(false), ARM_MS);
      return;
    }
    setArmed(false);
    commands.clearDoneTasks().then(
      (next) => {
        setState(next);
        // The button is gone with the list.
        focusAfterRender(selectedTab);
      },
      () => {},
    );
  };

  return (
    <div class="done">
      <div class="done__bar">
        <div class="done__head">What you've cleared</div>
        {tasks.length > 0 && (
          <button type="button" class="linkbtn" onClick={tap}>
            {armed ? "Tap again to clear all" : "Clear all"}
          </button>
        )}
      </div>
      {tasks.length === 0 ? (
        <div class="done__empty">Nothing yet.</div>
      ) : (
        <>
          <WindowedList
            class="done__list"
            rowClass="donerow"
            items={tasks}
            keyOf={idOf}
            estimate={estimateRow}
            gap={0}
            row={doneRow}
          />
          <div class="done__note">Completed items clear themselves after 7 days.</div>
        </>
      )}
    </div>
  );
}
