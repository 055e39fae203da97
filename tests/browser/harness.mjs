// Shared set-up of the browser tests: a static server for page/dist on an
// ephemeral port of 127.0.0.1, Debian's Chromium through playwright-core, the
// real core behind a bridge, and a page opened with the shell's stand-in.
import { createServer } from "node:http";
import { createRequire } from "node:module";
import { mkdirSync, readFileSync, statSync } from "node:fs";
import { extname, join, normalize, sep } from "node:path";
import { fileURLToPath } from "node:url";
import { startCore } from "./core-bridge.mjs";
import { installFakeHost } from "./fake-host.mjs";

const root = fileURLToPath(new URL("../..", import.meta.url));
const dist = join(root, "page", "dist");
export const screenshotDir = join(root, "build", "screenshots");

const require = createRequire(join(root, "page", "package.json"));
const { chromium } = require("playwright-core");

const types = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".svg": "image/svg+xml",
  ".png": "image/png",
};

function startServer() {
  const server = createServer((request, response) => {
    const path = decodeURIComponent(new URL(request.url ?? "/", "http://x").pathname);
    const file = normalize(join(dist, path === "/" ? "index.html" : path));
    try {
      if (!file.startsWith(dist + sep) || !statSync(file).isFile()) throw new Error("not found");
      response.writeHead(200, { "content-type": types[extname(file)] ?? "application/octet-stream" });
      response.end(readFileSync(file));
    } catch {
      response.writeHead(404).end();
    }
  });
  return new Promise((resolve) => server.listen(0, "127.0.0.1", () => resolve(server)));
}

/** One server and one browser for a test file; call close() in its after hook. */
export async function startBrowser() {
  statSync(join(dist, "index.html")); // fails clearly when the page was not built
  const server = await startServer();
  const core = await startCore(root);
  const browser = await chromium.launch({
    executablePath: "/usr/bin/chromium",
    args: [
      "--headless",
      "--no-sandbox",
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
    ],
    // playwright gives every launch a fresh temporary --user-data-dir of its own
    // and refuses one passed in the arguments.
  });
  const base = `http://127.0.0.1:${server.address().port}/`;

  /**
   * Opens the page in a fresh context, on a core with a data folder of its own.
   * options: state, theme, reminder (the store file's values at the start; the
   * page's clock is the core's, so seeded dates want a clock near them), label,
   * fail, hold, saveFailure, update, shortcutLabel, modKey, colorScheme
   * ("light" | "dark"), size ({width, height}), clock (a time to install).
   */
  async function open(options = {}) {
    const size = options.size ?? (options.label === "capture" ? { width: 640, height: 110 } : { width: 460, height: 640 });
    const context = await browser.newContext({
      viewport: size,
      colorScheme: options.colorScheme ?? "light",
      locale: "en-US",
      timezoneId: options.timezoneId ?? "Europe/Berlin",
    });
    const page = await context.newPage();
    const errors = [];
    const requests = [];
    page.on("pageerror", (error) => errors.push(error));
    page.on("request", (request) => {
      requests.push(request.url().slice(base.length - 1));
      if (!request.url().startsWith(base)) errors.push(new Error(`request outside the page: ${request.url()}`));
    });
    if (options.clock !== undefined) await page.clock.install({ time: options.clock });
    const { colorScheme: _c, size: _s, clock: _k, timezoneId: _t, state, theme, reminder, ...hostOptions } = options;
    const session = await core.open({ state, theme, reminder });
    await page.exposeFunction("__brenloCore", session.call);
    await page.addInitScript(installFakeHost, hostOptions);
    await page.goto(base);
    return { page, context, errors, requests };
  }

  return {
    open,
    async close() {
      await browser.close();
      server.close();
      await core.close();
    },
  };
}

/**
 * Waits until what shows is at rest: every transition and entry animation
 * running now has played to its end, however long a busy machine takes. They
 * run on real time even while the page's clock is paused (and so do these
 * promises, unlike animation frames).
 */
export const settled = (page) =>
  page.evaluate(() =>
    Promise.all(
      document
        .getAnimations()
        .filter((played) => played.playState === "running" && played.effect?.getComputedTiming().endTime !== Infinity)
        .map((played) => played.finished.catch(() => {})),
    ).then(() => undefined),
  );

export async function screenshot(page, name) {
  mkdirSync(screenshotDir, { recursive: true });
  await settled(page);
  await page.screenshot({ path: join(screenshotDir, `${name}.png`), omitBackground: true });
}

export const calls = (page, cmd) =>
  page.evaluate((name) => window.__fakeHost.calls.filter((call) => call.cmd === name).map((call) => call.args), cmd);

export const cmds = (page) => page.evaluate(() => window.__fakeHost.cmds());
