// The shell's part of the bridge for the browser tests, injected before the
// page's scripts with page.addInitScript: window.webkit.messageHandlers.brenlo,
// window.__BRENLO__ and __brenlo_dispatch. Every core command goes to the real
// core (see core-bridge.mjs) through the binding window.__brenloCore; this side
// keeps only what a test must force (a failing command, a held answer, saving
// that fails) and the window's own `shell:` operations.
// It must stay self-contained: Playwright sends the function's source to the page.
export function installFakeHost(options) {
  const clone = (value) => (value === undefined ? undefined : JSON.parse(JSON.stringify(value)));

  const host = {
    calls: [],
    // The state as the core last told it.
    state: null,
    fail: new Set(options.fail ?? []),
    hold: new Set(options.hold ?? []),
    held: [],
    // Why saving fails, or null while changes reach the store file.
    saveFailure: options.saveFailure ?? null,
    saveStatus() {
      return host.saveFailure === null ? { saved: true } : { saved: false, reason: host.saveFailure };
    },
    emit(event, payload) {
      if (event === "state-changed") host.state = clone(payload);
      if (window.__brenlo_dispatch) window.__brenlo_dispatch(event, payload);
    },
    release(cmd, failure) {
      const index = host.held.findIndex((entry) => entry.cmd === cmd);
      if (index < 0) throw new Error(`nothing held for ${cmd}`);
      const [entry] = host.held.splice(index, 1);
      if (failure) entry.reject(new Error(failure));
      else entry.run();
    },
    cmds() {
      return host.calls.map((call) => call.cmd);
    },
  };
  window.__fakeHost = host;
  // The host's stand-in until the page's script takes over: it records which events came.
  window.__brenlo_dispatch = (event) => {
    (window.__brenlo_missed = window.__brenlo_missed || {})[event] = true;
  };
  window.__BRENLO__ = {
    label: options.label ?? "main",
    // null: no keys are bound to the capture shortcut.
    shortcutLabel: "shortcutLabel" in options ? options.shortcutLabel : "Ctrl+Shift+Space",
    modKey: options.modKey ?? "Ctrl",
    platform: "linux",
    ...(options.contrast ? { contrast: options.contrast } : {}),
  };

  // A forced save failure is told like the host tells a real one: when it starts
  // or stops, before the change's own events.
  let toldSaveStatus = JSON.stringify(host.saveStatus());
  const tellSaveStatus = () => {
    const status = JSON.stringify(host.saveStatus());
    if (status === toldSaveStatus) return;
    toldSaveStatus = status;
    host.emit("save-status", host.saveStatus());
  };

  // The core's answer, with the events the call raised told first, as the app's
  // windows hear them. The page's clock is the core's "now".
  async function core(cmd, args) {
    const { ok, value, error, events } = await window.__brenloCore({ cmd, args, now: Date.now() });
    if (events.some(([event]) => event === "state-changed")) tellSaveStatus();
    for (const [event, payload] of events) host.emit(event, payload);
    if (!ok) throw new Error(error);
    if (cmd === "get_state") host.state = clone(value);
    return value;
  }

  const shell = {
    get_save_status: () => (host.saveFailure === null ? undefined : host.saveStatus()),
    // A window operation of the app's host.
    close_capture: () => null,
    "shell:updater.check": () => clone(options.update ?? null),
    "shell:updater.download_and_install": () => null,
    "shell:window.start_dragging": () => null,
    "shell:shortcut.label": () => window.__BRENLO__.shortcutLabel,
    "shell:shortcut.fix": () =>
      clone(options.shortcutFix ?? { kind: "bind", keys: "Ctrl+Shift+Space", page: "Settings", command: "brenlo capture" }),
    // Like GNOME's settings: keys that now work are told to every window too.
    "shell:shortcut.bind"() {
      const answer = clone(options.shortcutBind ?? { outcome: "added", keys: "Ctrl+Shift+Space" });
      if (answer.outcome === "added") Promise.resolve().then(() => host.emit("shortcut-changed", answer.keys));
      return answer;
    },
    "shell:window.set_backdrop": () => null,
  };
  const answer = async (message) => {
    const own = shell[message.cmd]?.(message.args ?? {});
    if (own !== undefined) return own;
    if (message.cmd.startsWith("shell:")) throw new Error(`${message.cmd} is not allowed`);
    return core(message.cmd, message.args ?? {});
  };

  window.webkit = {
    messageHandlers: {
      brenlo: {
        postMessage(message) {
          host.calls.push(clone(message));
          return new Promise((resolve, reject) => {
            const run = () => {
              if (host.fail.has(message.cmd)) return reject(new Error(`${message.cmd} failed`));
              // As the host answers: JSON text.
              answer(message).then((value) => resolve(JSON.stringify(value)), reject);
            };
            if (host.hold.has(message.cmd)) host.held.push({ cmd: message.cmd, run, reject });
            else Promise.resolve().then(run);
          });
        },
      },
    },
  };
}
