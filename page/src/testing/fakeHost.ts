// A stand-in for the native side of the bridge, for unit tests: it answers the
// page's postMessage calls from a table of handlers and records every call.
import type { AppState, FocusTask, LaterItem } from "../types";

export interface Call {
  cmd: string;
  args: Record<string, unknown>;
}

type Answer = (args: Record<string, unknown>) => unknown;

export interface FakeHost {
  calls: Call[];
  answers: Record<string, Answer>;
  callsOf(cmd: string): Record<string, unknown>[];
  emit(event: string, payload: unknown): void;
}

export function installFakeHost(
  answers: Record<string, Answer> = {},
  info: Window["__BRENLO__"] = { label: "main" },
): FakeHost {
  const host: FakeHost = {
    calls: [],
    answers,
    callsOf: (cmd) => host.calls.filter((call) => call.cmd === cmd).map((call) => call.args),
    emit: (event, payload) => window.__brenlo_dispatch?.(event, payload),
  };
  window.__BRENLO__ = info;
  window.webkit = {
    messageHandlers: {
      brenlo: {
        postMessage: async ({ cmd, args }) => {
          host.calls.push({ cmd, args });
          const answer = host.answers[cmd];
          if (!answer) throw new Error(`no answer for ${cmd}`);
          // As the host answers: JSON text.
          return JSON.stringify(await answer(args));
        },
      },
    },
  };
  return host;
}

export function removeFakeHost(): void {
  delete window.webkit;
  delete window.__BRENLO__;
}

/** A promise with its settle functions, to hold a command's answer back. */
export function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (error: Error) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

export function task(fields: Partial<FocusTask> = {}): FocusTask {
  return {
    id: "t1",
    title: "Write the headings",
    status: "active",
    createdAt: "2025-03-05T09:00:00+00:00",
    fromLater: false,
    ...fields,
  };
}

export function item(id: string, text: string, status = "pending"): LaterItem {
  return { id, text, status, createdAt: "2025-03-05T09:00:00+00:00" };
}

export function state(fields: Partial<AppState> = {}): AppState {
  return { currentTask: null, laterItems: [], doneTasks: [], ...fields };
}
