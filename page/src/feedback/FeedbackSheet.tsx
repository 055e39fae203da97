import { useLayoutEffect, useRef, useState } from "preact/hooks";
import { commands } from "../host";
import type { FeedbackKind } from "../types";
import { trimText } from "../text";

const KINDS: { id: FeedbackKind; label: string }[] = [
  { id: "general", label: "General" },
  { id: "idea", label: "Idea" },
  { id: "bug", label: "Bug" },
];

const FOCUS_DELAY_MS = 30;
const CLOSE_DELAY_MS = 1100;

type Status = "idle" | "sending" | "sent" | "error";

interface Props {
  open: boolean;
  onClose: () => void;
}

// The card is mounted afresh on every opening, which is what resets kind, text and status.
export function FeedbackSheet({ open, onClose }: Props) {
  if (!open) return null;
  return (
    <div class="sheet" onMouseDown={onClose}>
      <SheetCard onClose={onClose} />
    </div>
  );
}

function SheetCard({ onClose }: { onClose: () => void }) {
  const [kind, setKind] = useState<FeedbackKind>("general");
  const [text, setText] = useState("");
  const [status, setStatus] = useState<Status>("idle");
  // Read synchronously so that two quick sends cannot both pass the check.
  const sending = useRef(false);
  const mounted = useRef(true);
  const input = useRef<HTMLTextAreaElement>(null);

  const closeTimer = useRef<ReturnType<typeof setTimeout>>();

  useLayoutEffect(() => {
    const focus = setTimeout(() => input.current?.focus(), FOCUS_DELAY_MS);
    return () => {
      mounted.current = false;
      clearTimeout(focus);
      clearTimeout(closeTimer.current);
    };
  }, []);

  const send = async () => {
    const message = trimText(text);
    if (message === "" || sending.current) return;
    sending.current = true;
    setStatus("sending");
    try {
      await commands.sendFeedback(message, kind, navigator.language);
      if (!mounted.current) return;
      setStatus("sent");
      closeTimer.current = setTimeout(onClose, CLOSE_DELAY_MS);
    } catch {
      if (mounted.current) setStatus("error");
    } finally {
      sending.current = false;
    }
  };

  const onKeyDown = (event: KeyboardEvent) => {
    if (event.key === "Escape") {
      onClose();
    } else if (event.key === "Enter" && (event.metaKey || event.ctrlKey || event.shiftKey)) {
      event.preventDefault();
      void send();
    }
  };

  return (
    <div class="sheet__card" onMouseDown={(event) => event.stopPropagation()} onKeyDown={onKeyDown}>
      {status === "sent" ? (
        <div class="sheet__done">Thanks — sent.</div>
      ) : (
        <>
          <div class="sheet__eyebrow">Send feedback</div>
          <div class="sheet__kinds">
            {KINDS.map(({ id, label }) => (
              <button
                key={id}
                type="button"
                class={id === kind ? "chip chip--on" : "chip"}
                onClick={() => setKind(id)}
              >
                {label}
              </button>
            ))}
          </div>
          <textarea
            ref={input}
            class="sheet__input"
            rows={4}
            spellcheck={true}
            placeholder="What's working, what's not, what you wish it did…"
            value={text}
            onInput={(event) => setText(event.currentTarget.value)}
          />
          <div class="sheet__privacy">
            Only this note is sent — your thoughts and Later box stay on your Mac.
          </div>
          {status === "error" && (
            <div class="sheet__error">Couldn't send. Check your connection and try again.</div>
          )}
          <div class="sheet__actions">
            <button type="button" class="pill pill--ghost pill--sm" onClick={onClose}>
              Cancel
            </button>
            <button
              type="button"
              class="pill pill--sm"
              disabled={trimText(text) === "" || status === "sending"}
              onClick={() => void send()}
            >
              {status === "sending" ? "Sending…" : "Send"}
            </button>
          </div>
        </>
      )}
    </div>
  );
}
