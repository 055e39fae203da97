// The one module that talks to the native host. Everything else on the page goes
// through invoke/listen or the command client below, so a test can put a fake host
// behind window.webkit.messageHandlers.brenlo and window.__BRENLO__.
import { useEffect, useState } from "preact/hooks";

import type { AppState, FeedbackKind, ReminderConfig, SaveStatus } from "./types";

interface BridgeHandler {
  postMessage(message: { cmd: string; args: Record<string, unknown> }): Promise<unknown>;
}

interface HostInfo {
  label?: string;
  shortcutLabel?: string;
  modKey?: string;
  platform?: string;
  fontFamily?: string;
  contrast?: string;
  surface?: string;
}

declare global {
  interface Window {
    webkit?: { messageHandlers?: { brenlo?: BridgeHandler } };
    __BRENLO__?: HostInfo;
    __brenlo_dispatch?: (event: string, payload: unknown) => void;
    __brenlo_first_state?: Promise<unknown>;
    __brenlo_missed?: Record<string, boolean>;
  }
}

export type Unlisten = () => void;
type Handler = (payload: unknown) => void;

const listeners = new Map<string, Set<Handler>>();

// A state-changed that no frame heard: the host's stand-in dispatcher records
// the events it received before this module took over, and the dispatcher
// below those that came while nothing listened.
let stateMissed = window.__brenlo_missed?.["state-changed"] === true;
delete window.__brenlo_missed;

window.__brenlo_dispatch = (event, payload) => {
  const handlers = listeners.get(event);
  if (event === "state-changed" && !handlers?.size) stateMissed = true;
  for (const handler of [...(handlers ?? [])]) {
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

// "more" when the desktop asks for more contrast where the web view does not say so itself.
export function hostContrast(): string {
  return window.__BRENLO__?.contrast ?? "";
}

// "opaque" when the window is transparent but the desktop cannot show
// through it (no compositor): the page paints all of it. "cover" when the
// panel's window covers the screen, the desktop being unable to place it:
// the page draws the panel in its place.
export function hostSurface(): string {
  return window.__BRENLO__?.surface ?? "";
}

export function windowLabel(): string {
  return window.__BRENLO__?.label || "main";
}

// The keys the desktop bound to the capture shortcut, once the host has said
// (it may bind others than the ones asked for, or the person may change them).
let boundShortcut = "";
const shortcutWatchers = new Set<(label: string) => void>();
let shortcutAsked = false;

function takeShortcut(payload: unknown): void {
  if (typeof payload !== "string" || payload === "" || payload === boundShortcut) return;
  boundShortcut = payload;
  for (const watcher of [...shortcutWatchers]) watcher(payload);
}

listen("shortcut-changed", takeShortcut);

export function shortcutLabel(): string {
  return boundShortcut || window.__BRENLO__?.shortcutLabel || "⌘⇧Space";
}

// The shortcut's label, kept current: asked once (the desktop may have
// answered before this page loaded), then followed through shortcut-changed.
export function useShortcutLabel(): string {
  const [label, setLabel] = useState(shortcutLabel);
  useEffect(() => {
    shortcutWatchers.add(setLabel);
    if (!shortcutAsked) {
      shortcutAsked = true;
      invoke<string>("shell:shortcut.label").then(takeShortcut, () => {});
    }
    setLabel(shortcutLabel());
    return () => {
      shortcutWatchers.delete(setLabel);
    };
  }, []);
  return label;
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
// A state-changed missed meanwhile may be newer than that answer or older; a
// fresh answer is the latest either way.
export function firstState(): Promise<AppState> {
  const early = window.__brenlo_first_state;
  delete window.__brenlo_first_state;
  const asked = early ? (Promise.resolve(early) as Promise<AppState>) : commands.getState();
  const askAgainIfMissed = <T>(otherwise: () => T) => {
    if (!stateMissed) return otherwise();
    stateMissed = false;
    return commands.getState();
  };
  return asked.then(
    (state) => askAgainIfMissed(() => state),
    (error: unknown) => askAgainIfMissed(() => Promise.reject(error)),
  );
}

function readSaveStatus(payload: unknown): SaveStatus | null {
  if (typeof payload !== "object" || payload === null) return null;
  const { saved, reason } = payload as Record<string, unknown>;
  if (typeof saved !== "boolean") return null;
  return saved ? { saved } : { saved, reason: typeof reason === "string" ? reason : "" };
}

// Whether changes reach the store file: asked once, then followed through
// save-status; whatever arrives last wins.
export function followSaveStatus(onStatus: (status: SaveStatus) => void): Unlisten {
  let following = true;
  const take = (payload: unknown) => {
    const status = readSaveStatus(payload);
    if (following && status) onStatus(status);
  };
  const unlisten = listen("save-status", take);
  commands.getSaveStatus().then(take, () => {});
  return () => {
    following = false;
    unlisten();
  };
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
  getSaveStatus: () => invoke<SaveStatus>("get_save_status"),
};
