import { useEffect, useLayoutEffect, useRef, useState } from "preact/hooks";
import { commands } from "../host";
import type { FeedbackKind, FeedbackService } from "../types";
import { trimText } from "../text";
import { FOCUSABLE } from "../focus";
import { LengthNote, overLimit } from "../limit";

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
  const service = useFeedbackService();
  if (!open) return null;
  return (
    <div class="sheet" onMouseDown={onClose}>
      <SheetCard onClose={onClose} service={service} />
    </div>
  );
}

// Asked once, when the frame is drawn, so that the sheet knows before it opens
// whether this build can send a note. Until the host says, or should it not
// answer, the sheet offers to send, and a failure says so.
function useFeedbackService(): FeedbackService {
  const [service, setService] = useState<FeedbackService>({ available: true });
  useEffect(() => {
    let live = true;
    commands.getFeedbackService().then(
      (told) => {
        if (live && told && typeof told.available === "boolean") setService(told);
      },
      () => {},
    );
    return () => {
      live = false;
    };
  }, []);
  return service;
}

function SheetCard({ onClose, service }: { onClose: () => void; service: FeedbackService }) {
  const [kind, setKind] = useState<FeedbackKind>("general");
  const [text, setText] = useState("");
  const [status, setStatus] = useState<Status>("idle");
  // Read synchronously so that two quick sends cannot both pass the check.
  const sending = useRef(false);
  const mounted = useRef(true);
  const input = useRef<HTMLTextAreaElement>(null);

  const card = useRef<HTMLDivElement>(null);
  const closeTimer = useRef<ReturnType<typeof setTimeout>>();

  useLayoutEffect(() => {
    // The focus goes back where it came from when the sheet closes; until the
    // text area takes it, the card holds it, so that keys stay in the sheet.
    const opener = document.activeElement;
    card.current?.focus();
    const focus = setTimeout(() => input.current?.focus(), FOCUS_DELAY_MS);
    return () => {
      mounted.current = false;
      clearTimeout(focus);
      clearTimeout(closeTimer.current);
      const back =
        opener instanceof HTMLElement && opener !== document.body && opener.isConnected
          ? opener
          : document.querySelector<HTMLElement>(".appfoot__btn, .app__body button");
      back?.focus();
    };
  }, []);

  // Once sent, the text area is gone: the card keeps the focus inside the sheet.
  useLayoutEffect(() => {
    if (status === "sent") card.current?.focus();
  }, [status]);

  const tooLong = overLimit(text);
  const canSend = service.available;

  const send = async () => {
    const message = trimText(text);
    if (!canSend || message === "" || overLimit(message) || sending.current) return;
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
    if (event.key === "Tab") {
      keepTabInside(event, card.current);
    } else if (event.key === "Escape") {
      onClose();
    } else if (event.key === "Enter" && (event.metaKey || event.ctrlKey || event.shiftKey)) {
      event.preventDefault();
      void send();
    }
  };

  return (
    <div
      ref={card}
      class="sheet__card"
      role="dialog"
      aria-modal="true"
      aria-label="Send feedback"
      tabIndex={-1}
      onMouseDown={(event) => event.stopPropagation()}
      onKeyDown={onKeyDown}
    >
      {status !== "sent" && (
        <>
          <div class="sheet__eyebrow" aria-hidden="true">
            Send feedback
          </div>
          {canSend ? (
            <div class="sheet__kinds" role="group" aria-label="Kind of feedback">
              {KINDS.map(({ id, label }) => (
                <button
                  key={id}
                  type="button"
                  aria-pressed={id === kind}
                  class={id === kind ? "chip chip--on" : "chip"}
                  onClick={() => setKind(id)}
                >
                  {label}
                </button>
              ))}
            </div>
          ) : (
            <Unavailable elsewhere={service.elsewhere} />
          )}
          <textarea
            ref={input}
            class="sheet__input"
            rows={4}
            aria-label="Your feedback"
            aria-invalid={tooLong}
            aria-describedby={canSend ? "sheet-count" : "sheet-unavailable sheet-count"}
            spellcheck={true}
            placeholder="What's working, what's not, what you wish it did…"
            value={text}
            onInput={(event) => setText(event.currentTarget.value)}
          />
          <LengthNote id="sheet-count" class="sheet__count" text={text} noun="note" />
          {canSend && (
            <div class="sheet__privacy">
              Only this note is sent — your thoughts and Later box stay on this computer.
            </div>
          )}
          {status === "error" && (
            <div class="sheet__error" role="alert">
              Couldn't send. Check your connection and try again.
            </div>
          )}
          <div class="sheet__actions">
            <button type="button" class="pill pill--ghost pill--sm" onClick={onClose}>
              {canSend ? "Cancel" : "Close"}
            </button>
            {canSend && (
              <button
                type="button"
                class="pill pill--sm"
                disabled={trimText(text) === "" || tooLong || status === "sending"}
                onClick={() => void send()}
              >
                {status === "sending" ? "Sending…" : "Send"}
              </button>
            )}
          </div>
        </>
      )}
      {/* In the card from the start, so that "Thanks — sent." is announced when it fills. */}
      <div role="status" class={status === "sent" ? undefined : "sr-only"}>
        {status === "sent" && <div class="sheet__done">Thanks — sent.</div>}
      </div>
    </div>
  );
}

// Said before anything is typed, so that no note is written only to fail.
function Unavailable({ elsewhere }: { elsewhere: string | undefined }) {
  return (
    <div id="sheet-unavailable" class="sheet__unavailable">
      This copy of Brenlo was built without a feedback service, so it can't send notes.
      {elsewhere ? (
        <>
          {" "}
          You can send yours to <span class="sheet__elsewhere">{elsewhere}</span> instead.
        </>
      ) : (
        " Your note stays here until you close this."
      )}
    </div>
  );
}

// Tab and Shift+Tab go round the sheet's controls and never leave it.
function keepTabInside(event: KeyboardEvent, card: HTMLElement | null) {
  if (!card) return;
  const stops = [...card.querySelectorAll<HTMLElement>(FOCUSABLE)];
  if (stops.length === 0) {
    event.preventDefault();
    return;
  }
  const at = stops.indexOf(document.activeElement as HTMLElement);
  const first = stops[0];
  const last = stops[stops.length - 1];
  if (event.shiftKey && at <= 0) {
    event.preventDefault();
    last.focus();
  } else if (!event.shiftKey && (at === -1 || at === stops.length - 1)) {
    event.preventDefault();
    first.focus();
  }
}
