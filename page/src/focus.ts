// Moving the keyboard focus after an action, once the page shows its result.
// A state change makes Preact draw in a microtask queued at that change, so a
// microtask queued after it finds the new page.
export function focusAfterRender(find: () => Element | null | undefined): void {
  void Promise.resolve().then(() => {
    const target = find();
    if (target instanceof HTMLElement) target.focus();
  });
}

/** The selected tab of the app frame, where the person lands after a view's action ends. */
export const selectedTab = () => document.querySelector<HTMLElement>('.tabs [role="tab"][aria-selected="true"]');

export const FOCUSABLE =
  'button:not([disabled]), input:not([disabled]), textarea:not([disabled]), [tabindex]:not([tabindex="-1"])';
