// Lint rules that catch faults, not style: the recommended sets of ESLint and
// typescript-eslint (with type information, so that a forgotten await or a
// promise handed to an event handler shows), and the rules of hooks.
import js from "@eslint/js";
import { defineConfig } from "eslint/config";
import reactHooks from "eslint-plugin-react-hooks";
import tseslint from "typescript-eslint";

export default defineConfig(
  { ignores: ["dist/", "node_modules/"] },
  js.configs.recommended,
  tseslint.configs.recommendedTypeChecked,
  {
    languageOptions: {
      parserOptions: { projectService: true, tsconfigRootDir: import.meta.dirname },
    },
    plugins: { "react-hooks": reactHooks },
    rules: {
      "react-hooks/rules-of-hooks": "error",
      "react-hooks/exhaustive-deps": "error",
      // Handing a rejection on unchanged is no fault; throwing a string would be.
      "@typescript-eslint/prefer-promise-reject-errors": ["error", { allowThrowingUnknown: true }],
      // An async function without await still turns a throw into a rejection, which callers rely on.
      "@typescript-eslint/require-await": "off",
      // Leaving a field out by destructuring it is how a copy without it is made.
      "@typescript-eslint/no-unused-vars": ["error", { ignoreRestSiblings: true }],
    },
  },
  { files: ["**/*.js", "**/*.mjs"], extends: [tseslint.configs.disableTypeChecked] },
  // The browser tests (tests/browser, which lints with this file) run in Node
  // and hand functions to the page, which run there: both sets of globals.
  {
    files: ["**/*.mjs"],
    languageOptions: {
      globals: Object.fromEntries(
        [
          ...["console", "process", "Buffer", "URL", "setTimeout", "clearTimeout", "setInterval", "clearInterval"],
          ...["window", "document", "getComputedStyle", "requestAnimationFrame", "KeyboardEvent", "Event"],
          ...["Image", "OffscreenCanvas"],
        ].map((name) => [name, "readonly"]),
      ),
    },
  },
);
