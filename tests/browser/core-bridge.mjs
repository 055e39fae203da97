// The real core for the browser tests: one core_bridge process (built with the
// C++ tests) per test file, with a throw-away data folder per opened page.
import { spawn } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync, statSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { createInterface } from "node:readline";

const program = (root) => process.env.BRENLO_CORE_BRIDGE ?? join(root, "build", "test", "core_bridge");

export function startCore(root) {
  const path = program(root);
  statSync(path); // fails clearly when the bridge was not built
  const folder = mkdtempSync(join(tmpdir(), "brenlo-browser-"));
  const child = spawn(path, [], { stdio: ["pipe", "pipe", "inherit"] });
  const pending = new Map();
  // Events wait beside their session until the answer of the call that raised them.
  const raised = new Map();
  let lastId = 0;
  let lastSession = 0;

  createInterface({ input: child.stdout }).on("line", (line) => {
    const message = JSON.parse(line);
    if ("event" in message) {
      raised.get(message.session)?.push([message.event, message.payload]);
      return;
    }
    const waiting = pending.get(message.id);
    pending.delete(message.id);
    waiting?.(message);
  });
  const exited = new Promise((resolve) => child.on("exit", resolve));
  child.on("exit", (code, signal) => {
    for (const waiting of pending.values()) waiting({ ok: false, error: `the core bridge stopped (${code ?? signal})` });
    pending.clear();
  });

  const send = (message) =>
    new Promise((resolve) => {
      const id = ++lastId;
      pending.set(id, resolve);
      child.stdin.write(`${JSON.stringify({ id, ...message })}\n`);
    });

  return {
    /**
     * A session on a data folder of its own, its store file seeded with the
     * values given (state, theme, reminder) in the store's own format.
     */
    async open(seed) {
      const session = ++lastSession;
      const data = join(folder, String(session));
      const values = Object.fromEntries(Object.entries(seed).filter(([, value]) => value !== undefined));
      if (Object.keys(values).length > 0) {
        mkdirSync(join(data, "app.brenlo"), { recursive: true });
        writeFileSync(join(data, "app.brenlo", "tuvio.json"), `${JSON.stringify(values, null, 2)}\n`);
      }
      raised.set(session, []);
      const opened = await send({ session, open: data });
      if (!opened.ok) throw new Error(opened.error);
      return {
        /** The core's answer to one call, with the events it raised. */
        async call({ cmd, args, now }) {
          const { ok, value, error } = await send({ session, cmd, args, now });
          const events = raised.get(session).splice(0);
          return { ok, value, error, events };
        },
      };
    },
    async close() {
      child.stdin.end();
      await exited;
      rmSync(folder, { recursive: true, force: true });
    },
  };
}
