import { useEffect, useRef, useState } from "preact/hooks";
import { commands } from "../host";
import type { ReminderConfig } from "../types";

const fallback: ReminderConfig = { enabled: false, time: "18:00" };

// The setting as this page last knew it. The Box is mounted afresh each time
// it is shown: it shows this at once while it asks the host again, so a stored
// 08:45 never flickers through the default 18:00. Null until a first answer.
let known: ReminderConfig | null = null;

export function Reminder() {
  const [shown, setShown] = useState<ReminderConfig | null>(known);
  const touched = useRef(false);

  useEffect(() => {
    let mounted = true;
    commands.getReminder().then(
      (answer) => {
        // A change made while the answer was on its way wins over the stored value.
        if (!mounted || touched.current) return;
        known = { enabled: answer.enabled === true, time: typeof answer.time === "string" ? answer.time : "18:00" };
        setShown(known);
      },
      () => {
        if (mounted) setShown((current) => current ?? fallback);
      },
    );
    return () => {
      mounted = false;
    };
  }, []);

  const { enabled, time } = shown ?? fallback;
  const change = (nextEnabled: boolean, nextTime: string) => {
    touched.current = true;
    known = { enabled: nextEnabled, time: nextTime };
    setShown(known);
    // The controls show the choice at once; the answer is not waited for.
    commands.setReminder(nextEnabled, nextTime).catch(() => {});
  };

  return (
    // Held in its place but unseen until the setting is known, so neither the
    // default nor a jump of the list below shows on the first start.
    <div class="reminder" style={shown ? undefined : { visibility: "hidden" }}>
      <label class="reminder__toggle">
        <input type="checkbox" checked={enabled} onChange={(event) => change(event.currentTarget.checked, time)} />
        Daily reminder at
      </label>
      <input
        class="reminder__time"
        type="time"
        aria-label="Reminder time"
        value={time}
        onInput={(event) => change(enabled, event.currentTarget.value)}
      />
      <span class="reminder__text">to look back</span>
    </div>
  );
}
