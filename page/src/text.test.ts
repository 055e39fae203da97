import { describe, expect, it } from "vitest";
import { durationLabel, formatDoneTime, formatDuration, trimText } from "./text";

describe("formatDuration", () => {
  it.each([
    [0, "0:00"],
    [0.9, "0:00"],
    [-5, "0:00"],
    [-0.5, "0:00"],
    [59.99, "0:59"],
    [1500, "25:00"],
    [3599, "59:59"],
    [3600, "1:00:00"],
    [3909, "1:05:09"],
    [36000, "10:00:00"],
  ])("%s seconds reads %s", (seconds, text) => {
    expect(formatDuration(seconds)).toBe(text);
  });
});

describe("formatDoneTime", () => {
  // The tests run in Pacific/Auckland (UTC+13 in March), see vite.config.ts.
  it("shows a UTC timestamp in local time on the 12-hour clock", () => {
    expect(formatDoneTime("2025-03-04T20:07:00+00:00").replace(/\s/g, " ")).toBe("Mar 5, 9:07 AM");
    expect(formatDoneTime("2025-03-05T03:30:00Z").replace(/\s/g, " ")).toBe("Mar 5, 4:30 PM");
  });

  it("gives empty text for a timestamp that does not parse", () => {
    expect(formatDoneTime("yesterday")).toBe("");
    expect(formatDoneTime("")).toBe("");
  });
});

describe("trimText", () => {
  it("removes Unicode white space at both ends only", () => {
    expect(trimText("  a  b\t\n")).toBe("a  b");
    expect(trimText("\u3000\u00a0\u2028x\u0085")).toBe("x");
    expect(trimText(" \t\n ")).toBe("");
  });
});

it("labels durations", () => {
  expect([15, 30, 45, 60].map(durationLabel)).toEqual(["15 min", "30 min", "45 min", "1 hour"]);
});
