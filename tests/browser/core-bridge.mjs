// The real core for the browser tests: one core_bridge process (built with the
// C++ tests) per test file, with a throw-away data folder per opened page, and
// a feedback service of its own on 127.0.0.1 that takes every report.
import { execFileSync, spawn } from "node:child_process";
import { mkdirSync, mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from "node:fs";
import { createServer } from "node:https";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { createInterface } from "node:readline";

const program = (root) => process.env.BRENLO_CORE_BRIDGE ?? join(root, "build", "test", "core_bridge");

// An HTTPS service on an ephemeral port with a certificate made for it, which
// the core is told to trust.
async function startFeedbackService(folder) {
  const key = join(folder, "feedback.key");
  const cert = join(folder, "feedback.crt");
  const subject = ["-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"];
  const ecKey = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"];
  execFileSync("openssl", ["req", "-x509", ...ecKey, "-keyout", key, "-out", cert, "-days", "1", ...subject], { stdio: "ignore" });
  const server = createServer({ key: readFileSync(key), cert: readFileSync(cert) }, (request, response) => {
    request.resume();
    request.on("end", () => response.writeHead(request.method === "POST" ? 204 : 405).end());
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const env = {
    BRENLO_FEEDBACK_URL: `https://127.0.0.1:${server.address().port}/feedback`,
    BRENLO_FEEDBACK_TOKEN: "browser-tests",
    BRENLO_FEEDBACK_CA_FILE: cert,
  };
  return { env, close: () => new Promise((resolve) => server.close(resolve)) };
}

export async function startCore(root) {
  const path = program(root);
  statSync(path); // fails clearly when the bridge was not built
  const folder = mkdtempSync(join(tmpdir(), "brenlo-browser-"));
  const feedback = await startFeedbackService(folder);
  const child = spawn(path, [], { stdio: ["pipe", "pipe", "inherit"], env: { ...process.env, ...feedback.env } });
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
      await feedback.close();
      rmSync(folder, { recursive: true, force: true });
    },
  };
}
