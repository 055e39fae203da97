import { defineConfig, type Plugin } from "vitest/config";
import preact from "@preact/preset-vite";

// The page is one request: its script and styles are written into index.html,
// so the web view asks the app for nothing more before its first layout.
const inlineIntoPage: Plugin = {
  name: "brenlo-inline-into-page",
  apply: "build",
  enforce: "post",
  generateBundle(_options, bundle) {
    const html = bundle["index.html"];
    if (!html || html.type !== "asset") return;
    let text = String(html.source);
    for (const [name, file] of Object.entries(bundle)) {
      if (file.type === "chunk") {
        if (file.code.includes("</script")) this.error(`${name} cannot be inlined: it contains "</script"`);
        const tag = new RegExp(`<script type="module" crossorigin src="/${name}"></script>`);
        if (!tag.test(text)) this.error(`index.html does not load ${name}`);
        text = text.replace(tag, () => `<script type="module">${file.code}</script>`);
      } else if (name.endsWith(".css")) {
        const source = String(file.source);
        if (source.includes("</style")) this.error(`${name} cannot be inlined: it contains "</style"`);
        const tag = new RegExp(`<link rel="stylesheet" crossorigin href="/${name}">`);
        if (!tag.test(text)) this.error(`index.html does not load ${name}`);
        text = text.replace(tag, () => `<style>${source}</style>`);
      } else {
        continue;
      }
      delete bundle[name];
    }
    html.source = text;
  },
};

export default defineConfig({
  plugins: [preact({ devToolsEnabled: false, prefreshEnabled: false }), inlineIntoPage],
  server: { port: 1420, strictPort: true },
  build: {
    outDir: "dist",
    emptyOutDir: true,
    target: "es2022",
    modulePreload: { polyfill: false },
    rolldownOptions: { output: { codeSplitting: false } },
  },
  test: {
    environment: "happy-dom",
    include: ["src/**/*.test.{ts,tsx}"],
    setupFiles: ["src/testing/setup.ts"],
    restoreMocks: true,
    env: { TZ: "Pacific/Auckland" },
  },
});
