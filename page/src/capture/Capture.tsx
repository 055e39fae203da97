import { useEffect, useRef, useState } from "preact/hooks";
import { commands, listen, modKey } from "../host";
import { trimText } from "../text";

const LEAVE_DELAY_MS = 110;

const wait = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

export function Capture() {
  const [text, setText] = useState("");
  const [leaving, setLeaving] = useState(false);
  // Bumped on every opening so that the entry animation plays again.
  const [opening, setOpening] = useState(0);
  const busy = useRef(false);
  const field = useRef<HTMLInputElement>(null);

  useEffect(() => {
    let frame = requestAnimationFrame(() => field.current?.focus());
    const unlisten = listen("capture-opened", () => {
      busy.current = false;
      setLeaving(false);
      setText("");
      setOpening((count) => count + 1);
      cancelAnimationFrame(frame);
      frame = requestAnimationFrame(() => {
        field.current?.focus();
        field.current?.select();
      });
    });
    return () => {
      cancelAnimationFrame(frame);
      unlisten();
    };
  }, []);

  const leave = async (stash: string | null) => {
    if (busy.current) return;
    busy.current = true;
    setLeaving(true);
    await wait(LEAVE_DELAY_MS);
    try {
      if (stash !== null) await commands.addLaterItem(stash);
      await commands.closeCapture();
    } catch {
      // The panel comes back with the text still in it, so no thought is lost.
      field.current?.focus();
    }
    busy.current = false;
    setLeaving(false);
  };

  const onKeyDown = (event: KeyboardEvent) => {
    if (event.key === "Enter" && (event.metaKey || event.ctrlKey || event.shiftKey)) {
      event.preventDefault();
      const stash = trimText((event.currentTarget as HTMLInputElement).value);
      void leave(stash === "" ? null : stash);
    } else if (event.key === "Escape") {
      event.preventDefault();
      void leave(null);
    }
  };

  return (
    <div key={opening} class={leaving ? "capture is-leaving" : "capture is-entering"}>
      <input
        ref={field}
        class="capture__input"
        type="text"
        placeholder="Stash whatever just popped up…"
        autocomplete="off"
        spellcheck={false}
        value={text}
        onInput={(event) => setText(event.currentTarget.value)}
        onKeyDown={onKeyDown}
      />
      <div class="capture__hint">
        <span>{modKey()} / Shift + Enter to stash</span>
        <span class="capture__dot">·</span>
        <span>Esc to cancel</span>
      </div>
    </div>
  );
}
