import type { Ref } from "preact";
import { useLayoutEffect, useRef, useState } from "preact/hooks";
import type { LaterItem } from "../types";
import { memoRow } from "../list/WindowedList";
import { LengthNote, overLimit } from "../limit";

/** What a card asks of the Box; one object for the life of the view, so cards can skip drawing. */
export interface CardActions {
  startEdit: (item: LaterItem) => void;
  editInput: (text: string) => void;
  cancelEdit: () => void;
  endEdit: (item: LaterItem, value: string, byKey: boolean) => void;
  doNow: (item: LaterItem) => void;
  drop: (item: LaterItem) => void;
  toggleWhole: (id: string) => void;
}

interface CardProps {
  item: LaterItem;
  /** The edit text while this card is open for editing, else null. */
  editing: string | null;
  /** Why the host refused the open edit, or "". */
  refusal: string;
  /** Whether a long thought shows all its lines. */
  whole: boolean;
  actions: CardActions;
}

// A thought this long may run past the lines a card shows at first; a shorter
// one cannot at any width the window allows, and is shown as it is.
const LONG_TEXT = 160;
const SHOWN_LINES = 5;

// A clamped thought keeps only the part its lines can show in the page: as
// many characters as the narrowest glyphs need to fill them at the screen's
// full width. Laid out whole, only to be cut at five lines, a 10,000-character
// thought cost about 10 ms per card drawn.
const shownPart = (text: string) => text.slice(0, (SHOWN_LINES * screen.width) / 3);

// Sizes of a card, for its height before it is drawn (style.css has the real ones).
const CARD_PADDING = 24;
const LINE = 22.5;
const ACTIONS_HEIGHT = 30;
const ACTIONS_WIDTH = 150;
const CHAR_WIDTH = 7.4;
const TOGGLE_HEIGHT = 26;

export function estimateCard(item: LaterItem, width: number, whole: boolean): number {
  const textWidth = Math.max(60, width - ACTIONS_WIDTH);
  let lines = Math.max(1, Math.ceil((item.text.length * CHAR_WIDTH) / textWidth));
  if (item.text.length > LONG_TEXT && !whole) lines = Math.min(lines, SHOWN_LINES);
  const toggle = item.text.length > LONG_TEXT && lines >= SHOWN_LINES ? TOGGLE_HEIGHT : 0;
  return CARD_PADDING + Math.max(ACTIONS_HEIGHT, lines * LINE + toggle);
}

function Card({ item, editing, refusal, whole, actions }: CardProps) {
  if (editing !== null) {
    return (
      <EditField
        text={editing}
        refusal={refusal}
        onInput={actions.editInput}
        onCancel={actions.cancelEdit}
        onEnd={(value, byKey) => actions.endEdit(item, value, byKey)}
      />
    );
  }
  return (
    <>
      {item.text.length > LONG_TEXT ? (
        <LongThought item={item} whole={whole} actions={actions} />
      ) : (
        <ThoughtText item={item} actions={actions} />
      )}
      <div class="itemcard__actions">
        <button type="button" class="pill pill--sm" onClick={() => actions.doNow(item)}>
          Do now
        </button>
        <button type="button" class="linkbtn linkbtn--drop" onClick={() => actions.drop(item)}>
          Drop
        </button>
      </div>
    </>
  );
}

export const ThoughtCard = memoRow(Card);

interface TextProps {
  item: LaterItem;
  actions: CardActions;
  clamped?: boolean;
  textRef?: Ref<HTMLDivElement> | null;
}

function ThoughtText({ item, actions, clamped, textRef }: TextProps) {
  return (
    <div
      ref={textRef ?? null}
      class={clamped ? "itemcard__text itemcard__text--clamped" : "itemcard__text"}
      data-id={item.id}
      title="Click to edit"
      role="button"
      tabIndex={0}
      aria-description="Press Enter to reword"
      onClick={() => actions.startEdit(item)}
      onKeyDown={(event) => {
        if (event.key !== "Enter" && event.key !== " ") return;
        event.preventDefault();
        actions.startEdit(item);
      }}
    >
      {clamped ? shownPart(item.text) : item.text}
    </div>
  );
}

// A long thought shows its first lines; a toggle under them shows it whole,
// once the lines it shows do not hold it all at the card's width.
function LongThought({ item, whole, actions }: { item: LaterItem; whole: boolean; actions: CardActions }) {
  const textRef = useRef<HTMLDivElement>(null);
  const [cut, setCut] = useState(false);
  useLayoutEffect(() => {
    const text = textRef.current;
    if (whole || !text) return;
    const check = () => setCut(text.scrollHeight > text.clientHeight + 1);
    check();
    const resized = new ResizeObserver(check);
    resized.observe(text);
    return () => resized.disconnect();
  }, [whole, item.text]);

  return (
    <div class="itemcard__main">
      <ThoughtText item={item} actions={actions} clamped={!whole} textRef={textRef} />
      {(whole || cut) && (
        <button
          type="button"
          class="linkbtn itemcard__more"
          aria-expanded={whole}
          onClick={() => actions.toggleWhole(item.id)}
        >
          {whole ? "Show less" : "Show all"}
        </button>
      )}
    </div>
  );
}

interface EditFieldProps {
  text: string;
  refusal: string;
  onInput: (text: string) => void;
  onCancel: () => void;
  onEnd: (value: string, byKey: boolean) => void;
}

function EditField({ text, refusal, onInput, onCancel, onEnd }: EditFieldProps) {
  const field = useRef<HTMLInputElement>(null);
  const endedByKey = useRef(false);
  useLayoutEffect(() => field.current?.focus(), []);

  const onKeyDown = (event: KeyboardEvent) => {
    const input = event.currentTarget as HTMLInputElement;
    if (event.key === "Enter") {
      // WebKit reports the Enter that confirms an input-method composition with
      // keyCode 229 and isComposing already false.
      if (event.isComposing || event.keyCode === 229) return;
      event.preventDefault();
      endedByKey.current = true;
      input.blur();
    } else if (event.key === "Escape") {
      event.preventDefault();
      onCancel();
      endedByKey.current = true;
      input.blur();
    }
  };

  return (
    <div class="itemcard__editbox">
      <input
        ref={field}
        class="itemcard__edit"
        type="text"
        aria-label="Reword thought"
        aria-describedby="itemcard-length"
        aria-invalid={overLimit(text)}
        spellcheck={false}
        value={text}
        onInput={(event) => onInput(event.currentTarget.value)}
        onKeyDown={onKeyDown}
        onBlur={(event) => {
          onEnd(event.currentTarget.value, endedByKey.current);
          endedByKey.current = false;
        }}
      />
      <LengthNote id="itemcard-length" class="itemcard__length" text={text} noun="thought" refusal={refusal} />
    </div>
  );
}
