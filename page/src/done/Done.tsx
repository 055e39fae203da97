import { useEffect, useRef, useState } from "preact/hooks";
import { commands } from "../host";
import type { ViewProps } from "../types";
import { formatDoneTime } from "../text";
import { focusAfterRender, selectedTab } from "../focus";

const ARM_MS = 3000;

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
    commands.clearDoneTasks().then((next) => {
      setState(next);
      // The button is gone with the list.
      focusAfterRender(selectedTab);
    }, () => {});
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
          <ul class="done__list">
            {tasks.map((task) => (
              <li key={task.id} class="donerow">
                <span class="donerow__check" aria-hidden="true">
                  ✓
                </span>
                <span class="donerow__title">{task.title}</span>
                {task.completedAt !== undefined && (
                  <span class="donerow__time">{formatDoneTime(task.completedAt)}</span>
                )}
              </li>
            ))}
          </ul>
          <div class="done__note">Completed items clear themselves after 7 days.</div>
        </>
      )}
    </div>
  );
}
