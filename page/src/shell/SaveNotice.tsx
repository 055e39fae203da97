import { useLayoutEffect, useRef, useState, type MutableRef } from "preact/hooks";
import { followSaveStatus } from "../host";
import type { SaveStatus } from "../types";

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

// The live region stays in the page while saving works, empty, so that a
// screen reader announces the notice when it fills.
export function SaveNotice({ status }: { status: SaveStatus }) {
  return (
    <div class={status.saved ? "savenotice" : "savenotice savenotice--on"} role="status">
      {!status.saved && (
        <>
          <div class="savenotice__title">Changes are not being saved</div>
          <div class="savenotice__text">
            {reasonSentence(status.reason)} Your changes are kept while Brenlo stays open.
          </div>
        </>
      )}
    </div>
  );
}
