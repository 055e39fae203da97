import { act, render } from "@testing-library/preact";
import type { ComponentType } from "preact";
import { useState } from "preact/hooks";
import type { AppState, Tab, ViewProps } from "../types";

/** Renders one view the way the app frame does: the frame owns the page state and the tab. */
export function renderView(View: ComponentType<ViewProps>, initial: AppState) {
  let current = initial;
  const tabs: Tab[] = [];
  let replace: (state: AppState) => void = () => {};
  function Frame() {
    const [state, setState] = useState(initial);
    current = state;
    replace = setState;
    return <View state={state} setState={setState} selectTab={(tab) => tabs.push(tab)} />;
  }
  render(<Frame />);
  return {
    tabs,
    state: () => current,
    /** Replaces the page state from outside, as a state-changed event would. */
    push: (state: AppState) => act(() => replace(state)),
  };
}

/** Lets pending promises (command answers) settle and the page re-render. */
export async function flush() {
  await act(async () => {
    for (let i = 0; i < 10; i++) await Promise.resolve();
  });
}
