import { useEffect, useLayoutEffect, useRef, useState } from "preact/hooks";
import { commands } from "../host";
import { StashCue } from "../shell/StashCue";
import { activeTask, type FocusTask, type ViewProps } from "../types";
import { durationLabel, formatDuration, trimText } from "../text";
import { focusAfterRender, selectedTab } from "../focus";
import { errorText, LengthNote, overLimit } from "../limit";
import { reportCommandError } from "../shell/SaveNotice";

const firstChip = () => document.querySelector(".chooser .chip");
const markDone = () => document.querySelector(".now__actions .pill");

const CHOICES = [15, 30, 45, 60];
const RADIUS = 78;
const CIRCUMFERENCE = 2 * Math.PI * RADIUS;

export function Now({ state, setState, selectTab }: ViewProps) {
  const task = activeTask(state);
  const [nextTitle, setNextTitle] = useState("");
  // Why the host refused the title; cleared as the title changes.
  const [titleRefusal, setTitleRefusal] = useState("");
  // The chooser is re-opened for one task only; a different task id closes it.
  const [reopenedFor, setReopenedFor] = useState<string | null>(null);
  const [, setRefreshes] = useState(0);

  const taskId = task?.id;
  useEffect(() => {
    if (!taskId) return undefined;
    // A hidden window (closed to the tray) is refreshed by no one: its view
    // catches up from the clock as soon as it is shown again.
    const refresh = () => setRefreshes((count) => count + 1);
    let timer: ReturnType<typeof setInterval> | undefined;
    const follow = (shown?: Event) => {
      clearInterval(timer);
      if (document.hidden) return;
      if (shown) refresh();
      timer = setInterval(refresh, 1000);
    };
    follow();
    document.addEventListener("visibilitychange", follow);
    return () => {
      document.removeEventListener("visibilitychange", follow);
      clearInterval(timer);
    };
  }, [taskId]);

  if (!task) {
    const submit = async (event: Event) => {
      event.preventDefault();
      const title = trimText(nextTitle);
      if (!title) return;
      // Too long: the line under the field says so, and the text stays.
      if (overLimit(title)) {
        document.querySelector<HTMLInputElement>(".setnext .field")?.focus();
        return;
      }
      try {
        setState(await commands.setCurrentTask(title));
        setNextTitle("");
        focusAfterRender(firstChip);
      } catch (error) {
        // The field keeps its text, and the line under it says why.
        setTitleRefusal(errorText(error));
      }
    };
    return (
      <EmptyForm
        justDone={state.doneTasks[0]?.title}
        text={nextTitle}
        refusal={titleRefusal}
        onInput={(text) => {
          setNextTitle(text);
          setTitleRefusal("");
        }}
        onSubmit={(event) => void submit(event)}
      />
    );
  }

  const chosen = task.timerMinutes != null;
  const showChooser = !chosen || reopenedFor === task.id;

  const run = async (command: () => Promise<Parameters<typeof setState>[0]>, after: () => void) => {
    try {
      setState(await command());
      after();
    } catch (error) {
      // A failed command changes nothing, and says why.
      reportCommandError(error);
    }
  };
  const pick = (minutes: number) =>
    void run(
      () => commands.startTaskTimer(minutes),
      () => {
        setReopenedFor(null);
        focusAfterRender(markDone);
      },
    );
  const backToBox = () => {
    selectTab("later");
    focusAfterRender(selectedTab);
  };
  const finish = () => void run(commands.completeCurrentTask, backToBox);
  const setAside = () => void run(commands.interruptCurrentTask, backToBox);

  return (
    <div class="now">
      {!chosen && (
        <button type="button" class="backarrow" onClick={setAside}>
          ← Back
        </button>
      )}
      <div class="now__eyebrow">Just this, for now</div>
      <h1 class="now__task">{task.title}</h1>
      {showChooser ? (
        <Chooser onPick={pick} />
      ) : (task.timerMinutes ?? 0) > 0 ? (
        <Ring task={task} now={Date.now()} />
      ) : (
        <Elapsed
          task={task}
          now={Date.now()}
          onSetTimer={() => {
            setReopenedFor(task.id);
            focusAfterRender(firstChip);
          }}
        />
      )}
      {chosen && (
        <div class="now__actions">
          <button type="button" class="pill" onClick={finish}>
            Mark done
          </button>
          <button type="button" class="pill pill--ghost" onClick={setAside}>
            Set aside
          </button>
        </div>
      )}
      <div class="now__hint">
        <StashCue rest=" to stash a stray thought" />
      </div>
    </div>
  );
}

interface EmptyFormProps {
  justDone: string | undefined;
  text: string;
  refusal: string;
  onInput: (text: string) => void;
  onSubmit: (event: Event) => void;
}

function EmptyForm({ justDone, text, refusal, onInput, onSubmit }: EmptyFormProps) {
  const field = useRef<HTMLInputElement>(null);
  useLayoutEffect(() => field.current?.focus(), []);
  return (
    <div class="now now--empty">
      {justDone !== undefined && (
        <div class="now__justdone">
          <span class="check" aria-hidden="true">
            ✓
          </span>
          <span class="sr-only">Just finished: </span>
          <span class="strike">{justDone}</span>
        </div>
      )}
      <form class="setnext" onSubmit={onSubmit}>
        <div class="now__eyebrow" id="setnext-label">
          One thing to do next
        </div>
        <input
          ref={field}
          class="field"
          aria-labelledby="setnext-label"
          aria-describedby="setnext-length"
          aria-invalid={overLimit(text)}
          type="text"
          placeholder="e.g. Just write the headings"
          autocomplete="off"
          spellcheck={false}
          value={text}
          onInput={(event) => onInput(event.currentTarget.value)}
        />
        <LengthNote id="setnext-length" class="setnext__length" text={text} noun="title" refusal={refusal} />
        <button type="submit" class="pill" disabled={trimText(text) === ""}>
          Start this
        </button>
      </form>
    </div>
  );
}

function Chooser({ onPick }: { onPick: (minutes: number) => void }) {
  return (
    <div class="chooser">
      <div class="chooser__label" id="chooser-label">
        How long will you focus?
      </div>
      <div class="chooser__chips" role="group" aria-labelledby="chooser-label">
        {CHOICES.map((minutes) => (
          <button key={minutes} type="button" class="chip" onClick={() => onPick(minutes)}>
            {durationLabel(minutes)}
          </button>
        ))}
        <button type="button" class="chip chip--none" onClick={() => onPick(0)}>
          No limit
        </button>
      </div>
    </div>
  );
}

function parseTime(timestamp: string | undefined): number | null {
  if (!timestamp) return null;
  const millis = Date.parse(timestamp);
  return Number.isNaN(millis) ? null : millis;
}

export function ringProgress(task: FocusTask, now: number) {
  const total = (task.timerMinutes ?? 0) * 60;
  const start = parseTime(task.timerStartedAt) ?? now;
  const elapsed = (now - start) / 1000;
  const remaining = total - elapsed;
  const progress = total > 0 ? Math.min(1, Math.max(0, elapsed / total)) : 0;
  return { remaining, progress, over: remaining < 0 };
}

function Ring({ task, now }: { task: FocusTask; now: number }) {
  const { remaining, progress, over } = ringProgress(task, now);
  const offset = CIRCUMFERENCE * progress;
  // The arc glides to its new place only when the move can be seen, a device
  // pixel or more. A smaller step (a long timer, once a second) is drawn at
  // once: the glide would repaint the view at the display's rate, without a
  // GPU, for nine tenths of every second. An unchanged offset keeps the last
  // choice, so a redraw between two steps does not cut a glide short.
  const arc = useRef({ at: offset, glide: false }).current;
  if (arc.at !== offset) {
    arc.glide = Math.abs(offset - arc.at) * devicePixelRatio >= 1;
    arc.at = offset;
  }
  return (
    <div class={over ? "ring ring--over" : "ring"}>
      {/* Told once, politely, when the time runs out; the timer itself stays quiet. */}
      <div class="sr-only" aria-live="polite">
        {over ? "Time's up. Now counting over time." : ""}
      </div>
      <svg width="180" height="180" viewBox="0 0 180 180" aria-hidden="true">
        <circle class="ring__track" cx="90" cy="90" r={RADIUS} fill="none" stroke-width="6" />
        <circle
          class={arc.glide ? "ring__fill ring__fill--glide" : "ring__fill"}
          cx="90"
          cy="90"
          r={RADIUS}
          fill="none"
          stroke-width="6"
          stroke-linecap="round"
          stroke-dasharray={CIRCUMFERENCE}
          stroke-dashoffset={offset}
          transform="rotate(-90 90 90)"
        />
      </svg>
      <div class="ring__center" role="timer" aria-label={over ? "Over time" : "Time remaining"}>
        <Ticking class="ring__time" text={over ? "+" + formatDuration(-remaining) : formatDuration(remaining)} />
        {over && <div class="ring__over">Time's up</div>}
      </div>
    </div>
  );
}

// A count that changes every second is written as a new element, not into
// the text it had: WebKitGTK follows a change to a shown text made in place
// by waking at the display's rate for about half a second (some 30 wake-ups
// a second, all told), where a new node costs nothing of the kind.
function Ticking({ text, class: name }: { text: string; class?: string }) {
  return (
    <span class={name} key={text}>
      {text}
    </span>
  );
}

function Elapsed({ task, now, onSetTimer }: { task: FocusTask; now: number; onSetTimer: () => void }) {
  const since = parseTime(task.createdAt) ?? now;
  return (
    <div class="elapsed">
      <div class="elapsed__time" role="timer" aria-label="Elapsed time">
        Elapsed <Ticking text={formatDuration((now - since) / 1000)} />
      </div>
      <button type="button" class="linkbtn" onClick={onSetTimer}>
        Set a timer
      </button>
    </div>
  );
}
