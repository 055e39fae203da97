// The one module that talks to the native host. Everything else on the page goes
// through invoke/listen or the command client below, so a test can put a fake host
// behind window.webkit.messageHandlers.brenlo and window.__BRENLO__. The
// commands themselves are written from the program's own table (commands.gen.ts).
import { useEffect, useState } from "preact/hooks";

import { commands } from "./commands.gen";
import { EVENT, MESSAGE_DEPTH_LIMIT, type HostEvent } from "./contract.gen";
import type { AppState, SaveStatus } from "./types";

interface BridgeHandler {
  postMessage(message: { cmd: string; args: Record<string, unknown> }): Promise<unknown>;
}

interface HostInfo {
  label?: string;
  shortcutLabel?: string | null;
  modKey?: string;
  platform?: string;
  fontFamily?: string;
  contrast?: string;
  surface?: string;
  titleBar?: string;
}

declare global {
  interface Window {
    webkit?: { messageHandlers?: { brenlo?: BridgeHandler } };
    __BRENLO__?: HostInfo;
    __brenlo_dispatch?: (event: string, payload: unknown) => void;
    __brenlo_dispatch_text?: (event: string, payloadJson: string) => void;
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
let stateMissed = window.__brenlo_missed?.[EVENT.stateChanged] === true;
delete window.__brenlo_missed;

// A call's answer and the state-changed raised for the same change bring the
// same text, a whole Box of it: the second is not parsed again but given as
// the same value, which the frame then knows it shows already.
let lastText: string | undefined;
let lastValue: unknown;
function parseOnce(text: string): unknown {
  if (text !== lastText) {
    lastValue = JSON.parse(text);
    lastText = text;
  }
  return lastValue;
}

function deliver(event: string, payloadOf: () => unknown): void {
  const handlers = listeners.get(event);
  if (event === EVENT.stateChanged && !handlers?.size) stateMissed = true;
  if (!handlers?.size) return;
  let payload: unknown;
  try {
    payload = payloadOf();
  } catch {
    return;
  }
  for (const handler of [...handlers]) {
    try {
      handler(payload);
    } catch {
      // One faulty listener must not keep the event from the others.
    }
  }
}

window.__brenlo_dispatch = (event, payload) => deliver(event, () => payload);
// The host hands every window each event's payload as JSON text, parsed only
// where something listens: the capture panel never reads a state.
window.__brenlo_dispatch_text = (event, payloadJson) => deliver(event, () => parseOnce(payloadJson));

// The host refuses a message that nests deeper than this (the message itself
// is the first level). From about 40,000 levels WebKit drops a message before
// the host sees it and its promise never settles, so it is refused here first.
const DEPTH_LIMIT = MESSAGE_DEPTH_LIMIT;

function nestsDeeperThan(value: unknown, limit: number): boolean {
  const pending: [unknown, number][] = [[value, 1]];
  for (let next = pending.pop(); next; next = pending.pop()) {
    const [at, depth] = next;
    if (at === null || typeof at !== "object") continue;
    if (depth > limit) return true;
    for (const child of Object.values(at)) pending.push([child, depth + 1]);
  }
  return false;
}

// The host answers with the answer's JSON text, parsed here in one go.
function answerOf(answer: unknown): unknown {
  return typeof answer === "string" ? parseOnce(answer) : answer;
}

export function invoke<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  const bridge = window.webkit?.messageHandlers?.brenlo;
  if (!bridge) return Promise.reject(new Error("no host"));
  if (nestsDeeperThan({ cmd, args }, DEPTH_LIMIT)) {
    return Promise.reject(new Error(`A bridge message may nest at most ${DEPTH_LIMIT} levels deep.`));
  }
  try {
    return Promise.resolve(bridge.postMessage({ cmd, args })).then(answerOf) as Promise<T>;
  } catch (error) {
    return Promise.reject(error instanceof Error ? error : new Error(String(error)));
  }
}

export function listen(event: HostEvent, handler: Handler): Unlisten {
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

// "native" when the desktop or the toolkit draws the window's title bar, which
// the person drags it by; otherwise the page carries its own drag strip.
export function hostTitleBar(): string {
  return window.__BRENLO__?.titleBar ?? "";
}

export function windowLabel(): string {
  return window.__BRENLO__?.label || "main";
}

// The keys the desktop bound to the capture shortcut, once the host has said
// (it may bind others than the ones asked for, or the person may change them).
// null: no keys open the capture window; undefined: not told yet.
let boundShortcut: string | null | undefined;
const shortcutWatchers = new Set<(label: string | null) => void>();
let shortcutAsked = false;

function takeShortcut(payload: unknown): void {
  const label = typeof payload === "string" && payload !== "" ? payload : payload === null ? null : undefined;
  if (label === undefined || label === boundShortcut) return;
  boundShortcut = label;
  for (const watcher of [...shortcutWatchers]) watcher(label);
}

listen(EVENT.shortcutChanged, takeShortcut);

// The keys, or null when the desktop has bound none. A host that says nothing
// of them runs where the keys always work (the Mac build's own label).
export function shortcutLabel(): string | null {
  if (boundShortcut !== undefined) return boundShortcut;
  const info = window.__BRENLO__;
  if (info && "shortcutLabel" in info) return info.shortcutLabel || null;
  return "⌘⇧Space";
}

// The shortcut's label, kept current: asked once (the desktop may have
// answered before this page loaded), then followed through shortcut-changed.
export function useShortcutLabel(): string | null {
  const [label, setLabel] = useState(shortcutLabel);
  useEffect(() => {
    shortcutWatchers.add(setLabel);
    if (!shortcutAsked) {
      shortcutAsked = true;
      invoke<string | null>("shell:shortcut.label").then(takeShortcut, () => {});
    }
    setLabel(shortcutLabel());
    return () => {
      shortcutWatchers.delete(setLabel);
    };
  }, []);
  return label;
}

// How the person gets keys while none are bound: a button that binds them in
// the desktop's own settings ("bind"), or where to bind the command by hand.
export interface ShortcutFix {
  kind: "bind" | "settings";
  keys: string;
  page: string;
  command: string;
}

export interface ShortcutBound {
  outcome: "added" | "present" | "taken" | "failed";
  keys: string;
  holder?: string;
  error?: string;
}

let fixAsked: Promise<ShortcutFix | null> | undefined;

// Asked once, the first time a view needs it: it does not change while the program runs.
export function shortcutFix(): Promise<ShortcutFix | null> {
  fixAsked ??= invoke<ShortcutFix>("shell:shortcut.fix").then(
    (fix) => (fix && (fix.kind === "bind" || fix.kind === "settings") ? fix : null),
    () => null,
  );
  return fixAsked;
}

// Only ever on the person's click: changes the desktop's own settings. The
// keys are shown at once when they work.
export async function bindShortcut(): Promise<ShortcutBound> {
  const bound = await invoke<ShortcutBound>("shell:shortcut.bind");
  if ((bound.outcome === "added" || bound.outcome === "present") && bound.keys) takeShortcut(bound.keys);
  return bound;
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
  const asked = early ? (Promise.resolve(early).then(answerOf) as Promise<AppState>) : commands.getState();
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
  const unlisten = listen(EVENT.saveStatus, take);
  commands.getSaveStatus().then(take, () => {});
  return () => {
    following = false;
    unlisten();
  };
}

export { commands, EVENT };
