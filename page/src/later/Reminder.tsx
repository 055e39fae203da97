import { useEffect, useRef, useState } from "preact/hooks";
import { commands } from "../host";

export function Reminder() {
  const [enabled, setEnabled] = useState(false);
  const [time, setTime] = useState("18:00");
  const touched = useRef(false);

  useEffect(() => {
    let mounted = true;
    commands.getReminder().then(
      (answer) => {
        // A change made while the answer was on its way wins over the stored value.
        if (!mounted || touched.current) return;
        setEnabled(answer.enabled === true);
        setTime(typeof answer.time === "string" ? answer.time : "18:00");
      },
      () => {},
    );
    return () => {
      mounted = false;
    };
  }, []);

  const change = (nextEnabled: boolean, nextTime: string) => {
    touched.current = true;
    setEnabled(nextEnabled);
    setTime(nextTime);
    // The controls show the choice at once; the answer is not waited for.
    commands.setReminder(nextEnabled, nextTime).catch(() => {});
  };

  return (
    <div class="reminder">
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
