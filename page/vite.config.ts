import { defineConfig, type Plugin } from "vitest/config";
import preact from "@preact/preset-vite";

// Every asset comes from the app's own origin (brenlo://localhost), so the
// crossorigin attributes Vite adds would only ask the custom scheme for CORS.
const sameOriginAssets: Plugin = {
  name: "brenlo-same-origin-assets",
  transformIndexHtml: {
    order: "post",
    handler: (html) => html.replace(/ crossorigin(?=[ >])/g, ""),
  },
};

export default defineConfig({
  plugins: [preact({ devToolsEnabled: false, prefreshEnabled: false }), sameOriginAssets],
  server: { port: 1420, strictPort: true },
  build: {
    outDir: "dist",
    emptyOutDir: true,
    target: "es2022",
    modulePreload: { polyfill: false },
  },
  test: {
    environment: "happy-dom",
    include: ["src/**/*.test.{ts,tsx}"],
    setupFiles: ["src/testing/setup.ts"],
    restoreMocks: true,
    env: { TZ: "Pacific/Auckland" },
  },
});
