import { useLayoutEffect, useRef, useState } from "preact/hooks";
import { commands, shortcutLabel } from "../host";
import type { LaterItem, ViewProps } from "../types";
import { trimText } from "../text";
import { Reminder } from "./Reminder";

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

  const endEdit = (item: LaterItem, value: string) => {
    setEditingId(null);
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
    } catch {
      // Stay on the box.
    }
  };

  const drop = (item: LaterItem) => {
    commands.dropLaterItem(item.id).then(setState, () => {});
  };

  const cue = <kbd>{shortcutLabel()}</kbd>;

  return (
    <div class="later">
      <div class="later__head">Where stray thoughts wait</div>
      <Reminder />
      {pending.length === 0 ? (
        <div class="later__empty">
          <div class="later__emptyline">Your box is empty — and that's fine.</div>
          <div class="later__cue">{cue} to stash the first stray thought</div>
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
                    onEnd={(value) => endEdit(item, value)}
                  />
                ) : (
                  <>
                    <div class="itemcard__text" title="Click to edit" onClick={() => startEdit(item)}>
                      {item.text}
                    </div>
                    <div class="itemcard__actions">
                      <button type="button" class="pill pill--sm" onClick={() => doNow(item)}>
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
          <div class="later__cue later__cue--foot">{cue} to stash another</div>
        </>
      )}
    </div>
  );
}

interface EditFieldProps {
  text: string;
  onInput: (text: string) => void;
  onCancel: () => void;
  onEnd: (value: string) => void;
}

function EditField({ text, onInput, onCancel, onEnd }: EditFieldProps) {
  const field = useRef<HTMLInputElement>(null);
  useLayoutEffect(() => field.current?.focus(), []);

  const onKeyDown = (event: KeyboardEvent) => {
    const input = event.currentTarget as HTMLInputElement;
    if (event.key === "Enter") {
      // WebKit reports the Enter that confirms an input-method composition with
      // keyCode 229 and isComposing already false.
      if (event.isComposing || event.keyCode === 229) return;
      event.preventDefault();
      input.blur();
    } else if (event.key === "Escape") {
      event.preventDefault();
      onCancel();
      input.blur();
    }
  };

  return (
    <input
      ref={field}
      class="itemcard__edit"
      type="text"
      spellcheck={false}
      value={text}
      onInput={(event) => onInput(event.currentTarget.value)}
      onKeyDown={onKeyDown}
      onBlur={(event) => onEnd(event.currentTarget.value)}
    />
  );
}
