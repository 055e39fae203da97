import { useEffect, useLayoutEffect, useRef, useState, type MutableRef } from "preact/hooks";
import { EVENT, followSaveStatus, listen } from "../host";
import type { SaveStatus } from "../types";
import { errorText } from "../limit";

/**
 * Whether the host's changes reach the store file, as last heard; the ref holds
 * it at once, for a command's answer that follows its save-status right away.
 */
export function useSaveStatus(): [SaveStatus, MutableRef<SaveStatus>] {
  const [status, setStatus] = useState<SaveStatus>({ saved: true });
  const latest = useRef(status);
  useLayoutEffect(
    () =>
      followSaveStatus((next) => {
        latest.current = next;
        setStatus(next);
      }),
    [],
  );
  return [status, latest];
}

/** The host's reason as a sentence of its own. */
export function reasonSentence(reason: string | undefined): string {
  const text = (reason ?? "").trim().replace(/[.\s]+$/, "");
  if (text === "") return "";
  return `${text.charAt(0).toUpperCase()}${text.slice(1)}.`;
}

// The last command the host refused, for the notice; one for the page.
let refused: string | null = null;
const refusalWatchers = new Set<(text: string | null) => void>();

function setRefused(text: string | null): void {
  refused = text;
  for (const watcher of [...refusalWatchers]) watcher(text);
}

/** Shows why a command was refused, in the notice, until a change goes through or it is dismissed. */
export function reportCommandError(error: unknown): void {
  setRefused(errorText(error));
}

function useCommandRefusal(): [string | null, () => void] {
  const [text, setText] = useState(refused);
  useEffect(() => {
    refusalWatchers.add(setText);
    setText(refused);
    // A change that went through since makes the refusal old news.
    const unlisten = listen(EVENT.stateChanged, () => setRefused(null));
    return () => {
      refusalWatchers.delete(setText);
      unlisten();
    };
  }, []);
  return [text, () => setRefused(null)];
}

// The live region stays in the page while all is well, empty, so that a
// screen reader announces the notice when it fills: that changes are not
// being saved, or that a command was refused, and why.
export function SaveNotice({ status }: { status: SaveStatus }) {
  const [refusal, dismiss] = useCommandRefusal();
  const on = !status.saved || refusal !== null;
  return (
    <div class={on ? "savenotice savenotice--on" : "savenotice"} role="status">
      {!status.saved && (
        <>
          <div class="savenotice__title">Changes are not being saved</div>
          <div class="savenotice__text">
            {reasonSentence(status.reason)} Your changes are kept while Brenlo stays open.
          </div>
        </>
      )}
      {refusal !== null && (
        <div class="savenotice__refusal">
          <div class="savenotice__title">That didn't go through</div>
          <div class="savenotice__text">
            {reasonSentence(refusal)}{" "}
            <button type="button" class="linkbtn savenotice__dismiss" onClick={dismiss}>
              Dismiss
            </button>
          </div>
        </div>
      )}
    </div>
  );
}
