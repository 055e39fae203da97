import { readFileSync } from "node:fs";
import { join } from "node:path";
import { beforeEach, expect, it, vi } from "vitest";
import { installFakeHost } from "./testing/fakeHost";

beforeEach(() => {
  vi.resetModules();
  document.body.innerHTML = `<div id="root"></div>`;
  delete document.documentElement.dataset.window;
  delete window.__brenlo_first_state;
  delete window.__brenlo_missed;
  delete window.__brenlo_dispatch;
});

// The dispatcher the host puts in place at document start, before the page's
// own script takes over: it records which events came.
function installHostStandInDispatcher() {
  window.__brenlo_dispatch = (event) => {
    (window.__brenlo_missed = window.__brenlo_missed || {})[event] = true;
  };
}

// The classic script in the page's head, run as the web view runs it.
function runHeadScript() {
  const page = readFileSync(join(process.cwd(), "index.html"), "utf8");
  const script = /<script>([\s\S]*?)<\/script>/.exec(page);
  expect(script).not.toBeNull();
  // eslint-disable-next-line @typescript-eslint/no-implied-eval, @typescript-eslint/no-unsafe-call
  new Function(script![1])();
}

const answers = {
  get_theme: () => "system",
  get_state: () => ({ currentTask: null, laterItems: [], doneTasks: [] }),
  get_reminder: () => ({ enabled: false, time: "18:00" }),
  "shell:updater.check": () => null,
};

it.each([
  ["main", "app"],
  ["review", "app"],
])("a window labelled %s gets the app frame and checks for updates", async (label, rootClass) => {
  const host = installFakeHost(answers, { label });
  await import("./main");
  expect(document.documentElement.dataset.window).toBe(label);
  expect(document.documentElement.dataset.theme).toMatch(/^(light|dark)$/);
  await vi.waitFor(() => expect(document.querySelector(`#root > .${rootClass}`)).not.toBeNull());
  await vi.waitFor(() => expect(host.callsOf("shell:updater.check")).toHaveLength(1));
});

it("draws the app frame first with the stored state, asked for once", async () => {
  const host = installFakeHost({
    ...answers,
    get_state: () => ({
      currentTask: null,
      laterItems: [{ id: "a", text: "Water the plants", status: "pending", createdAt: "2026-01-01T00:00:00+00:00" }],
      doneTasks: [],
    }),
  });
  const root = document.getElementById("root")!;
  let firstFrame: string | null = null;
  new MutationObserver(() => {
    if (firstFrame === null && root.firstElementChild) firstFrame = root.textContent;
  }).observe(root, { childList: true });
  await import("./main");
  await vi.waitFor(() => expect(firstFrame).not.toBeNull());
  expect(firstFrame).toContain("Water the plants");
  await new Promise((resolve) => setTimeout(resolve, 20));
  expect(host.callsOf("get_state")).toHaveLength(1);
});

it.each([
  ["main", 1],
  ["capture", 0],
])(
  "the head of a %s window's page asks for the first state %i time(s), and the frame takes that answer",
  async (label, asked) => {
    const stored = {
      currentTask: null,
      laterItems: [{ id: "a", text: "Water the plants", status: "pending", createdAt: "2026-01-01T00:00:00+00:00" }],
      doneTasks: [],
    };
    const host = installFakeHost({ ...answers, get_state: () => stored }, { label });
    runHeadScript();
    expect(host.callsOf("get_state")).toHaveLength(asked);
    await import("./main");
    if (label === "main") {
      await vi.waitFor(() => expect(document.getElementById("root")!.textContent).toContain("Water the plants"));
    }
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(host.callsOf("get_state")).toHaveLength(asked);
  },
);

it("shows a state-changed that came after the early answer but before the frame, and never an older state", async () => {
  const stored = { currentTask: null, laterItems: [], doneTasks: [] };
  const newer = {
    currentTask: null,
    laterItems: [
      { id: "b", text: "Stashed while the page loaded", status: "pending", createdAt: "2026-01-01T00:00:00+00:00" },
    ],
    doneTasks: [],
  };
  let answer: unknown = stored;
  const host = installFakeHost({ ...answers, get_state: () => answer });
  installHostStandInDispatcher();
  runHeadScript();
  await window.__brenlo_first_state;
  answer = newer;
  host.emit("state-changed", newer);
  await import("./main");
  await vi.waitFor(() => expect(document.querySelector("#root > .app")).not.toBeNull());
  await vi.waitFor(() =>
    expect(document.getElementById("root")!.textContent).toContain("Stashed while the page loaded"),
  );
  expect(host.callsOf("get_state")).toHaveLength(2);
  // Lets the frame's own effects run here rather than in the next case.
  await vi.waitFor(() => expect(host.callsOf("get_reminder")).toHaveLength(1));
});

it("draws the empty frame when the first state cannot be had", async () => {
  const { get_state: _unanswered, ...others } = answers;
  const host = installFakeHost(others);
  await import("./main");
  await vi.waitFor(() => expect(document.querySelector("#root > .app")).not.toBeNull());
  await vi.waitFor(() => expect(host.callsOf("get_reminder")).toHaveLength(1));
});

it("the capture window gets the capture panel, follows the theme and never checks for updates", async () => {
  const host = installFakeHost(answers, { label: "capture" });
  await import("./main");
  expect(document.documentElement.dataset.window).toBe("capture");
  expect(document.querySelector("#root > .capture")).not.toBeNull();
  await vi.waitFor(() => expect(host.callsOf("get_theme")).toHaveLength(1));
  await new Promise((resolve) => setTimeout(resolve, 20));
  expect(host.calls.map((call) => call.cmd).sort()).toEqual(["get_save_status", "get_theme"]);
});
