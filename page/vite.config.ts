import { defineConfig, type Plugin } from "vitest/config";

// The page's script stays small enough to parse and run before the first frame
// without the person waiting on it; the build fails past this many bytes.
const SCRIPT_BUDGET = 44_000;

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
        const size = Buffer.byteLength(file.code);
        if (size > SCRIPT_BUDGET) this.error(`${name} is ${size} bytes, over the page's budget of ${SCRIPT_BUDGET}`);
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
  plugins: [inlineIntoPage],
  // JSX as calls to Preact's h(type, props, ...children): the automatic
  // runtime's jsx(type, {...props, children: [...]}) spells "children" out
  // at every element, about 1.4 KB of the page's script.
  oxc: {
    jsx: { runtime: "classic", pragma: "h", pragmaFrag: "Fragment", development: false },
    jsxInject: `import { h, Fragment } from "preact"`,
  },
  server: { port: 1420, strictPort: true },
  build: {
    outDir: "dist",
    emptyOutDir: true,
    target: "es2022",
    // Terser, two passes: about 1 KB less than the bundler's own minifier.
    minify: "terser",
    terserOptions: { module: true, ecma: 2020, compress: { passes: 2 } },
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
