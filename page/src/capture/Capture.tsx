import { useEffect, useRef, useState } from "preact/hooks";
import { commands, EVENT, listen, modKey } from "../host";
import { trimText } from "../text";
import { reasonSentence, useSaveStatus } from "../shell/SaveNotice";
import { errorText, limitTexts } from "../limit";

const LEAVE_DELAY_MS = 110;

const wait = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

export function Capture() {
  const [text, setText] = useState("");
  const [leaving, setLeaving] = useState(false);
  // Set when a stash reached the box but not the store file: the panel stays
  // open to say so, until Escape.
  const [stashNotSaved, setStashNotSaved] = useState(false);
  // Bumped on every opening so that the entry animation plays again.
  const [opening, setOpening] = useState(0);
  // Why the host refused the last stash; the panel stays open with the text.
  const [refusal, setRefusal] = useState("");
  const [saveStatus, latestSaveStatus] = useSaveStatus();
  const busy = useRef(false);
  const field = useRef<HTMLInputElement>(null);

  useEffect(() => {
    let frame = requestAnimationFrame(() => field.current?.focus());
    const unlisten = listen(EVENT.captureOpened, () => {
      busy.current = false;
      setLeaving(false);
      setStashNotSaved(false);
      setRefusal("");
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
      if (stash !== null) {
        await commands.addLaterItem(stash);
        // The host reports a failed save before it answers the stash.
        if (!latestSaveStatus.current.saved) {
          setText("");
          setStashNotSaved(true);
          field.current?.focus();
          busy.current = false;
          setLeaving(false);
          return;
        }
      }
      await commands.closeCapture();
    } catch (error) {
      // The panel comes back with the text still in it, so no thought is lost,
      // and says why.
      setRefusal(errorText(error));
      field.current?.focus();
    }
    busy.current = false;
    setLeaving(false);
  };

  const onKeyDown = (event: KeyboardEvent) => {
    if (event.key === "Enter" && (event.metaKey || event.ctrlKey || event.shiftKey)) {
      event.preventDefault();
      const stash = trimText((event.currentTarget as HTMLInputElement).value);
      // Too long to stash: the panel stays, and the line under the field says why.
      if (limitTexts(stash, "thought").over) return;
      void leave(stash === "" ? null : stash);
    } else if (event.key === "Escape") {
      event.preventDefault();
      void leave(null);
    }
  };

  const failing = !saveStatus.saved;
  const stashKeys = `${modKey()} / Shift + Enter to stash`;
  const { count, line } = limitTexts(text, "thought");
  const said = line || refusal;

  return (
    <div key={opening} class={leaving ? "capture is-leaving" : "capture is-entering"}>
      <input
        ref={field}
        class="capture__input"
        type="text"
        placeholder="Stash whatever just popped up…"
        aria-label="Stray thought"
        aria-describedby="capture-length"
        aria-invalid={line !== ""}
        autocomplete="off"
        spellcheck={false}
        value={text}
        onInput={(event) => {
          setText(event.currentTarget.value);
          setRefusal("");
        }}
        onKeyDown={onKeyDown}
      />
      {/* The region stays while saving works, empty, so that its filling is announced. */}
      <div class="capture__notice" role="status">
        {failing && (
          <>
            <div class="capture__noticeline">
              <strong>{stashNotSaved ? "That thought is not saved to disk." : "Changes are not being saved."}</strong>{" "}
              {reasonSentence(saveStatus.reason)}
            </div>
            <div class="capture__hint">
              <span>
                {stashNotSaved
                  ? "It stays in your box while Brenlo is open"
                  : "Stashed thoughts stay in your box while Brenlo is open"}
              </span>
              <span class="capture__dot">·</span>
              <span>{stashNotSaved ? "Esc to close" : "Esc to cancel"}</span>
            </div>
          </>
        )}
      </div>
      {/* The line takes the stash keys' place; the count sits at the row's end.
          The line's region stays, empty, so that its filling is announced. */}
      <div id="capture-length" class={failing ? "capture__hint capture__hint--none" : "capture__hint"}>
        {!failing && !said && <span>{stashKeys}</span>}
        <span class="capture__refusal" role="status">
          {failing ? "" : said}
        </span>
        {!failing && (
          <>
            <span class="capture__dot">·</span>
            <span>Esc to cancel</span>
            {count && <span class="capture__count">{count}</span>}
          </>
        )}
      </div>
    </div>
  );
}
