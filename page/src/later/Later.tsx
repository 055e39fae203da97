import { useLayoutEffect, useRef, useState } from "preact/hooks";
import { commands } from "../host";
import { StashCue } from "../shell/StashCue";
import type { LaterItem, ViewProps } from "../types";
import { trimText } from "../text";
import { Reminder } from "./Reminder";
import { focusAfterRender, selectedTab } from "../focus";

const itemText = (id: string) => document.querySelector(`.itemcard__text[data-id="${CSS.escape(id)}"]`);

export function Later({ state, setState, selectTab }: ViewProps) {
  const pending = state.laterItems.filter((item) => item.status === "pending").reverse();
  const [editingId, setEditingId] = useState<string | null>(null);
  const [editText, setEditText] = useState("");
  const cancelled = useRef(false);

  const startEdit = (item: LaterItem) => {
    cancelled.current = false;
    setEditingId(item.id);
    setEditText(item.text);
  };

  // After an edit ended from the keyboard the focus goes back to the thought.
  const endEdit = (item: LaterItem, value: string, byKey: boolean) => {
    setEditingId(null);
    if (byKey) focusAfterRender(() => itemText(item.id));
    if (cancelled.current) {
      cancelled.current = false;
      return;
    }
    const text = trimText(value);
    if (text === "" || text === item.text) return;
    commands.editLaterItem(item.id, text).then(setState, () => {});
  };

  const doNow = async (item: LaterItem) => {
    try {
      setState(await commands.promoteLaterItem(item.id));
      selectTab("now");
      focusAfterRender(() => document.querySelector(".chooser .chip, .now__actions .pill"));
    } catch {
      // Stay on the box.
    }
  };

  // After a drop the focus goes to the thought that takes its place, else the one above.
  const drop = (item: LaterItem) => {
    const at = pending.indexOf(item);
    const neighbour = pending[at + 1] ?? pending[at - 1];
    commands.dropLaterItem(item.id).then((next) => {
      setState(next);
      focusAfterRender(() => (neighbour ? itemText(neighbour.id) : null) ?? selectedTab());
    }, () => {});
  };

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
          <ul class="later__list">
            {pending.map((item) => (
              <li key={item.id} class="card itemcard">
                {item.id === editingId ? (
                  <EditField
                    text={editText}
                    onInput={setEditText}
                    onCancel={() => (cancelled.current = true)}
                    onEnd={(value, byKey) => endEdit(item, value, byKey)}
                  />
                ) : (
                  <>
                    <div
                      class="itemcard__text"
                      data-id={item.id}
                      title="Click to edit"
                      role="button"
                      tabIndex={0}
                      aria-description="Press Enter to reword"
                      onClick={() => startEdit(item)}
                      onKeyDown={(event) => {
                        if (event.key !== "Enter" && event.key !== " ") return;
                        event.preventDefault();
                        startEdit(item);
                      }}
                    >
                      {item.text}
                    </div>
                    <div class="itemcard__actions">
                      <button type="button" class="pill pill--sm" onClick={() => void doNow(item)}>
                        Do now
                      </button>
                      <button type="button" class="linkbtn linkbtn--drop" onClick={() => drop(item)}>
                        Drop
                      </button>
                    </div>
                  </>
                )}
              </li>
            ))}
          </ul>
          <div class="later__cue later__cue--foot">
            <StashCue rest=" to stash another" />
          </div>
        </>
      )}
    </div>
  );
}

interface EditFieldProps {
  text: string;
  onInput: (text: string) => void;
  onCancel: () => void;
  onEnd: (value: string, byKey: boolean) => void;
}

function EditField({ text, onInput, onCancel, onEnd }: EditFieldProps) {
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
    <input
      ref={field}
      class="itemcard__edit"
      type="text"
      aria-label="Reword thought"
      spellcheck={false}
      value={text}
      onInput={(event) => onInput(event.currentTarget.value)}
      onKeyDown={onKeyDown}
      onBlur={(event) => onEnd(event.currentTarget.value, endedByKey.current)}
    />
  );
}
