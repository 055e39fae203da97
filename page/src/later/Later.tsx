import { useCallback, useMemo, useRef, useState } from "preact/hooks";
import { commands } from "../host";
import { StashCue } from "../shell/StashCue";
import type { LaterItem, ViewProps } from "../types";
import { trimText } from "../text";
import { Reminder } from "./Reminder";
import { focusAfterRender, selectedTab } from "../focus";
import { WindowedList } from "../list/WindowedList";
import { estimateCard, ThoughtCard, type CardActions } from "./ThoughtCard";
import { errorText, overLimit } from "../limit";
import { reportCommandError } from "../shell/SaveNotice";

const itemText = (id: string) => document.querySelector(`.itemcard__text[data-id="${CSS.escape(id)}"]`);
const editField = () => document.querySelector<HTMLElement>(".itemcard__edit");
const idOf = (item: LaterItem) => item.id;
const CARD_GAP = 8;

export function Later({ state, setState, selectTab }: ViewProps) {
  const pending = useMemo(
    () => state.laterItems.filter((item) => item.status === "pending").reverse(),
    [state.laterItems],
  );
  const [editingId, setEditingId] = useState<string | null>(null);
  const [editText, setEditText] = useState("");
  // Why the host refused the open edit; cleared as its text changes.
  const [editRefusal, setEditRefusal] = useState("");
  const [whole, setWhole] = useState<ReadonlySet<string>>(() => new Set());
  const cancelled = useRef(false);
  const latest = useRef({ pending, setState, selectTab });
  latest.current = { pending, setState, selectTab };

  // One set of actions for the life of the view, reading the latest drawing,
  // so that a card whose thought did not change need not be drawn again.
  const actions = useMemo<CardActions>(
    () => ({
      startEdit(item) {
        cancelled.current = false;
        setEditingId(item.id);
        setEditText(item.text);
        setEditRefusal("");
      },
      editInput(text) {
        setEditText(text);
        setEditRefusal("");
      },
      cancelEdit() {
        cancelled.current = true;
      },
      // After an edit ended from the keyboard the focus goes back to the thought.
      endEdit(item, value, byKey) {
        const text = trimText(value);
        // Too long to keep: the field stays open with the text, the line under
        // it says why; Escape gives the thought back as it was.
        if (!cancelled.current && overLimit(text)) {
          if (byKey) focusAfterRender(editField);
          return;
        }
        setEditingId(null);
        if (byKey) focusAfterRender(() => itemText(item.id));
        if (cancelled.current) {
          cancelled.current = false;
          return;
        }
        if (text === "" || text === item.text) return;
        commands.editLaterItem(item.id, text).then(latest.current.setState, (error: unknown) => {
          // The edit opens again with the text, and says why it was refused.
          setEditingId(item.id);
          setEditText(value);
          setEditRefusal(errorText(error));
        });
      },
      doNow(item) {
        commands.promoteLaterItem(item.id).then((next) => {
          latest.current.setState(next);
          latest.current.selectTab("now");
          focusAfterRender(() => document.querySelector(".chooser .chip, .now__actions .pill"));
        }, reportCommandError); // a failure stays on the box
      },
      // After a drop the focus goes to the thought that takes its place, else the one above.
      drop(item) {
        const shown = latest.current.pending;
        const at = shown.indexOf(item);
        const neighbour = shown[at + 1] ?? shown[at - 1];
        commands.dropLaterItem(item.id).then((next) => {
          latest.current.setState(next);
          focusAfterRender(() => (neighbour ? itemText(neighbour.id) : null) ?? selectedTab());
        }, reportCommandError);
      },
      toggleWhole(id) {
        setWhole((shown) => {
          const next = new Set(shown);
          if (!next.delete(id)) next.add(id);
          return next;
        });
      },
    }),
    [],
  );

  const estimate = useCallback(
    (item: LaterItem, width: number) => estimateCard(item, width, whole.has(item.id)),
    [whole],
  );
  const card = (item: LaterItem) => (
    <ThoughtCard
      item={item}
      editing={item.id === editingId ? editText : null}
      refusal={item.id === editingId ? editRefusal : ""}
      whole={whole.has(item.id)}
      actions={actions}
    />
  );

  return (
    <div class="later">
      <div class="later__head">Where stray thoughts wait</div>
      <Reminder />
      {pending.length === 0 ? (
        <div class="later__empty">
          <div class="later__emptyline">Your box is empty — and that's fine.</div>
          <div class="later__cue">
            <StashCue rest=" to stash the first stray thought" />
          </div>
        </div>
      ) : (
        <>
          <WindowedList
            class="later__list"
            rowClass="card itemcard"
            items={pending}
            keyOf={idOf}
            estimate={estimate}
            gap={CARD_GAP}
            keep={editingId}
            row={card}
          />
          <div class="later__cue later__cue--foot">
            <StashCue rest=" to stash another" />
          </div>
        </>
      )}
    </div>
  );
}
