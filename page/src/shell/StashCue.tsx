import { useEffect, useRef, useState } from "preact/hooks";
import { bindShortcut, shortcutFix, useShortcutLabel, type ShortcutBound, type ShortcutFix } from "../host";
import { focusAfterRender } from "../focus";

/**
 * The keys that open the capture window, followed by `rest` (" to stash a stray
 * thought"), when the desktop has bound some. Otherwise one calm line saying
 * that none is set, with the fix this desktop allows.
 */
export function StashCue({ rest }: { rest: string }) {
  const keys = useShortcutLabel();
  const cue = useRef<HTMLSpanElement>(null);
  // The button goes away with its answer: the keyboard stays on the cue,
  // which now names the keys or says why there are none.
  const onAnswer = () => focusAfterRender(() => cue.current);
  return (
    <span class="stashcue" ref={cue} tabIndex={-1}>
      {keys !== null ? (
        <>
          <kbd>{keys}</kbd>
          {rest}
        </>
      ) : (
        <NoShortcut onAnswer={onAnswer} />
      )}
    </span>
  );
}

function NoShortcut({ onAnswer }: { onAnswer: () => void }) {
  const [fix, setFix] = useState<ShortcutFix | null>(null);
  const [busy, setBusy] = useState(false);
  const [answer, setAnswer] = useState<ShortcutBound | null>(null);

  useEffect(() => {
    let current = true;
    void shortcutFix().then((given) => current && setFix(given));
    return () => {
      current = false;
    };
  }, []);

  const bind = async () => {
    setBusy(true);
    try {
      setAnswer(await bindShortcut());
    } catch (error) {
      setAnswer({ outcome: "failed", keys: "", error: error instanceof Error ? error.message : String(error) });
    }
    setBusy(false);
    onAnswer();
  };

  const none = "No shortcut is set for stashing.";
  const where = fix?.page || "your desktop's keyboard settings";
  const command = fix?.command ? <code class="stashcue__command">{fix.command}</code> : null;

  if (answer?.outcome === "taken") {
    return (
      <span class="stashcue__none">
        {fix?.keys} is already used by “{answer.holder}”. Give other keys to {command} in {where}.
      </span>
    );
  }
  if (answer?.outcome === "failed") {
    return (
      <span class="stashcue__none">
        Couldn't set the shortcut{answer.error ? `: ${answer.error.replace(/\.$/, "")}` : ""}. Give keys to {command} in{" "}
        {where}.
      </span>
    );
  }
  if (fix?.kind === "bind") {
    return (
      <span class="stashcue__none">
        {none}{" "}
        <button type="button" class="linkbtn stashcue__fix" disabled={busy} onClick={() => void bind()}>
          {busy ? "Setting…" : `Set ${fix.keys}`}
        </button>
      </span>
    );
  }
  if (fix?.kind === "settings") {
    return (
      <span class="stashcue__none">
        {none} Give keys to {command} in {where}.
      </span>
    );
  }
  return <span class="stashcue__none">{none}</span>;
}
