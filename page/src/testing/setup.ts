import { afterEach } from "vitest";
import { cleanup } from "@testing-library/preact";
import { removeFakeHost } from "./fakeHost";

afterEach(() => {
  cleanup();
  removeFakeHost();
});
