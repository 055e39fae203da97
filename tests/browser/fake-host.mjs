// A fake native host for the browser tests, injected before the page's scripts
// with page.addInitScript. It plays the shell's part of the bridge
// (window.webkit.messageHandlers.brenlo, window.__BRENLO__, __brenlo_dispatch)
// and keeps a task state in memory with the host's rules, so whole flows work.
// It must stay self-contained: Playwright sends the function's source to the page.
export function installFakeHost(options) {
  const clone = (value) => (value === undefined ? undefined : JSON.parse(JSON.stringify(value)));
  const trim = (text) => String(text).replace(/^\p{White_Space}+|\p{White_Space}+$/gu, "");
  const now = () => new Date().toISOString().replace("Z", "+00:00");
  let lastId = 0;
  const freshId = () => `00000000-0000-4000-8000-${String(++lastId).padStart(12, "0")}`;

  const host = {
    calls: [],
    state: options.state ?? { currentTask: null, laterItems: [], doneTasks: [] },
    theme: options.theme ?? "system",
    reminder: options.reminder ?? { enabled: false, time: "18:00" },
    update: options.update ?? null,
    fail: new Set(options.fail ?? []),
    hold: new Set(options.hold ?? []),
    held: [],
    // Why saving fails, or null while changes reach the store file.
    saveFailure: options.saveFailure ?? null,
    saveStatus() {
      return host.saveFailure === null ? { saved: true } : { saved: false, reason: host.saveFailure };
    },
    emit(event, payload) {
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

  const active = () => host.state.currentTask && host.state.currentTask.status === "active";
  const unchanged = () => clone(host.state);
  let toldSaveStatus = JSON.stringify(host.saveStatus());
  const changed = () => {
    // Like the host, a change of whether saving works is told before the answer.
    const status = host.saveStatus();
    if (JSON.stringify(status) !== toldSaveStatus) {
      toldSaveStatus = JSON.stringify(status);
      host.emit("save-status", status);
    }
    const payload = clone(host.state);
    Promise.resolve().then(() => host.emit("state-changed", payload));
    return clone(host.state);
  };

  const commands = {
    get_state: unchanged,
    set_current_task({ title }) {
      const text = trim(title);
      if (!text) return unchanged();
      host.state.currentTask = { id: freshId(), title: text, status: "active", createdAt: now(), fromLater: false };
      return changed();
    },
    start_task_timer({ minutes }) {
      if (!active()) return unchanged();
      const task = host.state.currentTask;
      task.timerMinutes = minutes;
      if (minutes > 0) task.timerStartedAt = now();
      else delete task.timerStartedAt;
      return changed();
    },
    interrupt_current_task() {
      const task = host.state.currentTask;
      if (!task) return unchanged();
      host.state.currentTask = null;
      host.state.laterItems.push({ id: freshId(), text: task.title, status: "pending", createdAt: now() });
      return changed();
    },
    complete_current_task() {
      const task = host.state.currentTask;
      if (!task) return unchanged();
      host.state.currentTask = null;
      host.state.doneTasks.unshift({ ...task, status: "done", completedAt: now() });
      return changed();
    },
    clear_done_tasks() {
      host.state.doneTasks = [];
      return changed();
    },
    add_later_item({ text }) {
      const clean = trim(text);
      if (!clean) return unchanged();
      host.state.laterItems.push({ id: freshId(), text: clean, status: "pending", createdAt: now() });
      return changed();
    },
    promote_later_item({ id }) {
      if (active()) return unchanged();
      const index = host.state.laterItems.findIndex((item) => item.id === id && item.status === "pending");
      if (index < 0) return unchanged();
      const [item] = host.state.laterItems.splice(index, 1);
      host.state.currentTask = { id: freshId(), title: item.text, status: "active", createdAt: now(), fromLater: true };
      host.state.lastReviewedAt = now();
      return changed();
    },
    edit_later_item({ id, text }) {
      const clean = trim(text);
      const item = host.state.laterItems.find((entry) => entry.id === id);
      if (!clean || !item) return unchanged();
      item.text = clean;
      return changed();
    },
    drop_later_item({ id }) {
      const item = host.state.laterItems.find((entry) => entry.id === id);
      if (item) Object.assign(item, { status: "dropped", reviewedAt: now() });
      host.state.lastReviewedAt = now();
      return changed();
    },
    get_reminder: () => clone(host.reminder),
    set_reminder({ enabled, time }) {
      host.reminder = { enabled, time };
      return clone(host.reminder);
    },
    get_theme: () => host.theme,
    get_save_status: () => host.saveStatus(),
    close_capture: () => null,
    send_feedback: () => null,
    "shell:updater.check": () => clone(host.update),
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

  window.webkit = {
    messageHandlers: {
      brenlo: {
        postMessage(message) {
          host.calls.push(clone(message));
          return new Promise((resolve, reject) => {
            const run = () => {
              if (host.fail.has(message.cmd)) return reject(new Error(`${message.cmd} failed`));
              const command = commands[message.cmd];
              if (!command) return reject(new Error(`${message.cmd} is not allowed`));
              try {
                // As the host answers: JSON text.
                resolve(Promise.resolve(command(message.args ?? {})).then((answer) => JSON.stringify(answer)));
              } catch (error) {
                reject(error);
              }
            };
            if (host.hold.has(message.cmd)) host.held.push({ cmd: message.cmd, run, reject });
            else Promise.resolve().then(run);
          });
        },
      },
    },
  };
}
