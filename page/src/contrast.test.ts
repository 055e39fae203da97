import { beforeEach, expect, it, vi } from "vitest";
import { startContrast } from "./contrast";
import { installFakeHost } from "./testing/fakeHost";

let more: boolean;
let onChange: () => void = () => {};

beforeEach(() => {
  more = false;
  vi.spyOn(window, "matchMedia").mockImplementation(
    (query) =>
      ({
        get matches() {
          return query === "(prefers-contrast: more)" && more;
        },
        addEventListener: (_: string, listener: () => void) => (onChange = listener),
        removeEventListener: () => {},
      }) as unknown as MediaQueryList,
  );
  delete document.documentElement.dataset.contrast;
});

it.each([
  ["neither asks", undefined, false, undefined],
  ["the web view asks", undefined, true, "more"],
  ["the desktop asks through the host", "more", false, "more"],
  ["both ask", "more", true, "more"],
])("sets data-contrast when %s", (_, hostContrast, webViewMore, expected) => {
  installFakeHost({}, hostContrast ? { label: "main", contrast: hostContrast } : { label: "main" });
  more = webViewMore;
  startContrast();
  expect(document.documentElement.dataset.contrast).toBe(expected);
});

it("follows the web view's setting as it changes", () => {
  installFakeHost();
  const stop = startContrast();
  more = true;
  onChange();
  expect(document.documentElement.dataset.contrast).toBe("more");
  more = false;
  onChange();
  expect(document.documentElement.dataset.contrast).toBeUndefined();
  stop();
});
