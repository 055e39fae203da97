import { useCallback, useLayoutEffect, useRef, useState } from "preact/hooks";
import { commands, EVENT, hostTitleBar, listen } from "../host";
import { activeTask, EMPTY_STATE, type AppState, type Tab } from "../types";
import { Now } from "../now/Now";
import { Later } from "../later/Later";
import { Done } from "../done/Done";
import { FeedbackSheet } from "../feedback/FeedbackSheet";
import { SaveNotice, useSaveStatus } from "./SaveNotice";
import { focusAfterRender } from "../focus";
import { keepUnchanged } from "../state";

const TABS: { id: Tab; label: string }[] = [
  { id: "later", label: "Box" },
  { id: "now", label: "Now" },
  { id: "done", label: "Done" },
];

// Given the first state, the frame starts with it and does not ask again.
export function App({ firstState }: { firstState?: AppState } = {}) {
  const [state, setShown] = useState<AppState>(firstState ?? EMPTY_STATE);
  // The same value again (a call's answer and its state-changed) is what is shown already.
  const given = useRef<AppState>();
  const setState = useCallback((next: AppState) => {
    if (next === given.current) return;
    given.current = next;
    setShown((shown) => keepUnchanged(shown, next));
  }, []);
  const [tab, setTab] = useState<Tab>("later");
  const [feedbackOpen, setFeedbackOpen] = useState(false);
  const [saveStatus] = useSaveStatus();

  // A layout effect runs as the frame mounts; a plain effect would wait for
  // the first paint, and the first state would only be asked for after it.
  useLayoutEffect(() => {
    let mounted = true;
    const unlisten = [
      listen(EVENT.stateChanged, (payload) => setState(payload as AppState)),
      listen(EVENT.openReview, () => setTab("later")),
      listen(EVENT.openFeedback, () => setFeedbackOpen(true)),
    ];
    if (firstState === undefined) {
      commands.getState().then(
        (answer) => mounted && setState(answer),
        () => {},
      );
    }
    return () => {
      mounted = false;
      unlisten.forEach((stop) => stop());
    };
    // The first state given at mount is the only one that counts: later ones come as events.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const focusMode = activeTask(state) !== null;
  const shown: Tab = focusMode ? "now" : tab;
  const views = { state, setState, selectTab: setTab };

  // Arrow keys, Home and End move along the tabs and select, as a tab list does.
  const onTabKey = (event: KeyboardEvent) => {
    const index = TABS.findIndex(({ id }) => id === tab);
    const moves: Record<string, number> = {
      ArrowRight: index + 1,
      ArrowLeft: index - 1,
      Home: 0,
      End: TABS.length - 1,
    };
    const to = moves[event.key];
    if (to === undefined) return;
    event.preventDefault();
    const next = TABS[(to + TABS.length) % TABS.length].id;
    setTab(next);
    focusAfterRender(() => document.getElementById(`tab-${next}`));
  };

  // The tab bar and footer drop out in focus mode while the body keeps its place,
  // so the Now view stays mounted across the switch.
  return (
    <div class="app">
      {hostTitleBar() === "native" ? null : <div class="app__drag" data-drag-region />}
      <SaveNotice status={saveStatus} />
      {focusMode ? null : (
        <nav class="tabs" role="tablist" aria-label="Views">
          {TABS.map(({ id, label }) => (
            <button
              key={id}
              id={`tab-${id}`}
              type="button"
              role="tab"
              aria-selected={id === tab}
              aria-controls="app-view"
              tabIndex={id === tab ? 0 : -1}
              class={id === tab ? "tab tab--active" : "tab"}
              onClick={() => setTab(id)}
              onKeyDown={onTabKey}
            >
              {label}
            </button>
          ))}
        </nav>
      )}
      <main
        class="app__body"
        id="app-view"
        aria-labelledby={focusMode ? undefined : `tab-${tab}`}
        aria-label={focusMode ? "Now" : undefined}
      >
        {shown === "now" && <Now {...views} />}
        {shown === "later" && <Later {...views} />}
        {shown === "done" && <Done {...views} />}
      </main>
      {focusMode ? null : (
        <footer class="appfoot">
          <button type="button" class="linkbtn appfoot__btn" onClick={() => setFeedbackOpen(true)}>
            Send feedback
          </button>
        </footer>
      )}
      <FeedbackSheet open={feedbackOpen} onClose={() => setFeedbackOpen(false)} />
    </div>
  );
}
