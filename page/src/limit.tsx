import { TEXT_LIMIT } from "./contract.gen";
import { trimText } from "./text";

// The most the host takes in one field (a title, a thought, a note) is
// TEXT_LIMIT, counted as it counts: in characters (code points, so an emoji is
// one), the white space around the text aside.
export { TEXT_LIMIT };
// The count shows from here on, so that the limit is no surprise.
const COUNT_FROM = TEXT_LIMIT - 500;

const counted = (n: number) => n.toLocaleString("en-US");

export function characterCount(text: string): number {
  return Array.from(trimText(text)).length;
}

export function overLimit(text: string): boolean {
  return characterCount(text) > TEXT_LIMIT;
}

/** What a field's text is, in the line under it. */
export type TextNoun = "thought" | "title" | "note";

/** The count near the limit, and the calm line past it; empty texts otherwise. */
export function limitTexts(text: string, noun: TextNoun): { count: string; line: string; over: boolean } {
  const length = characterCount(text);
  if (length > TEXT_LIMIT) {
    return {
      count: "",
      line: `This ${noun} is ${counted(length)} characters; the limit is ${counted(TEXT_LIMIT)}.`,
      over: true,
    };
  }
  const count = length >= COUNT_FROM ? `${counted(length)} of ${counted(TEXT_LIMIT)} characters` : "";
  return { count, line: "", over: false };
}

/** A rejected command's text, as the host gave it. */
export function errorText(error: unknown): string {
  const text = error instanceof Error ? error.message : typeof error === "string" ? error : "";
  return text.trim() || "Brenlo could not do that.";
}

interface LengthNoteProps {
  /** The field names it with aria-describedby. */
  id: string;
  text: string;
  noun: TextNoun;
  /** Why the host refused the text, shown in the line while the text is within the limit. */
  refusal?: string | null;
  class?: string;
}

// Under a field: the count near the limit (read with the field, not announced
// at every key), and the line past it or the host's refusal, announced when it
// fills: the region stays in the page, empty, for that.
export function LengthNote({ id, text, noun, refusal, class: extra }: LengthNoteProps) {
  const { count, line } = limitTexts(text, noun);
  const shown = line || refusal || "";
  return (
    <div id={id} class={extra ? `lengthnote ${extra}` : "lengthnote"}>
      {count && <span class="lengthnote__count">{count}</span>}
      <span class="lengthnote__line" role="status">
        {shown}
      </span>
    </div>
  );
}
