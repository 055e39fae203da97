// The one module that talks to the native host. Everything else on the page goes
// through invoke/listen or the command client below, so a test can put a fake host
// behind window.webkit.messageHandlers.brenlo and window.__BRENLO__.
import type { AppState, FeedbackKind, ReminderConfig } from "./types";

interface BridgeHandler {
  postMessage(message: { cmd: string; args: Record<string, unknown> }): Promise<unknown>;
}

interface HostInfo {
  label?: string;
  shortcutLabel?: string;
  modKey?: string;
  platform?: string;
  fontFamily?: string;
}

declare global {
  interface Window {
    webkit?: { messageHandlers?: { brenlo?: BridgeHandler } };
    __BRENLO__?: HostInfo;
    __brenlo_dispatch?: (event: string, payload: unknown) => void;
    __brenlo_first_state?: Promise<unknown>;
  }
}

export type Unlisten = () => void;
type Handler = (payload: unknown) => void;

const listeners = new Map<string, Set<Handler>>();

window.__brenlo_dispatch = (event, payload) => {
  for (const handler of [...(listeners.get(event) ?? [])]) {
    try {
      handler(payload);
    } catch {
      // One faulty listener must not keep the event from the others.
    }
  }
};

export function invoke<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  const bridge = window.webkit?.messageHandlers?.brenlo;
  if (!bridge) return Promise.reject(new Error("no host"));
  try {
    return Promise.resolve(bridge.postMessage({ cmd, args })) as Promise<T>;
  } catch (error) {
    return Promise.reject(error instanceof Error ? error : new Error(String(error)));
  }
}

export function listen(event: string, handler: Handler): Unlisten {
  let set = listeners.get(event);
  if (!set) listeners.set(event, (set = new Set()));
  // Wrapped so that listening twice with one function gives two independent subscriptions.
  const entry: Handler = (payload) => handler(payload);
  set.add(entry);
  return () => {
    set.delete(entry);
  };
}

export function hostPlatform(): string {
  return window.__BRENLO__?.platform ?? "";
}

// The desktop's interface font as the host resolved it (a family or a
// comma-separated list), or "" where the style sheet's own choice stands.
export function hostFontFamily(): string {
  return window.__BRENLO__?.fontFamily ?? "";
}

export function windowLabel(): string {
  return window.__BRENLO__?.label || "main";
}

export function shortcutLabel(): string {
  return window.__BRENLO__?.shortcutLabel || "⌘⇧Space";
}

export function modKey(): string {
  return window.__BRENLO__?.modKey || "⌘";
}

// Pressing the primary button on a marked element hands the drag to the window manager.
export function installDragRegions(): void {
  document.addEventListener("mousedown", (event) => {
    if (event.button !== 0) return;
    const target = event.target as Element | null;
    if (target?.closest?.("[data-drag-region]")) {
      invoke("shell:window.start_dragging").catch(() => {});
    }
  });
}

// The first state, asked for by index.html before this script ran; taken once,
// and asked for here when the page started without that early question.
export function firstState(): Promise<AppState> {
  const early = window.__brenlo_first_state;
  delete window.__brenlo_first_state;
  return early ? (Promise.resolve(early) as Promise<AppState>) : commands.getState();
}

const ignore = () => {};

export const commands = {
  getState: () => invoke<AppState>("get_state"),
  addLaterItem: (text: string) => invoke<AppState>("add_later_item", { text }),
  setCurrentTask: (title: string) => invoke<AppState>("set_current_task", { title }),
  startTaskTimer: (minutes: number) => invoke<AppState>("start_task_timer", { minutes }),
  interruptCurrentTask: () => invoke<AppState>("interrupt_current_task"),
  completeCurrentTask: () => invoke<AppState>("complete_current_task"),
  clearDoneTasks: () => invoke<AppState>("clear_done_tasks"),
  promoteLaterItem: (id: string) => invoke<AppState>("promote_later_item", { id }),
  editLaterItem: (id: string, text: string) => invoke<AppState>("edit_later_item", { id, text }),
  dropLaterItem: (id: string) => invoke<AppState>("drop_later_item", { id }),
  closeCapture: () => invoke<null>("close_capture"),
  sendFeedback: (message: string, kind: FeedbackKind, locale: string) =>
    invoke<null>("send_feedback", { message, kind, locale }),
  getReminder: () => invoke<ReminderConfig>("get_reminder"),
  setReminder: (enabled: boolean, time: string): void => {
    invoke("set_reminder", { enabled, time }).catch(ignore);
  },
  getTheme: () => invoke<string>("get_theme"),
};
