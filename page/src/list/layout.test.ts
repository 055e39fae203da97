import { describe, expect, it } from "vitest";
import { listHeight, rowTops, rowsToDraw, shiftAbove } from "./layout";

// Rows of 50, 100, 50, 50 px with 10 px between them: tops 0, 60, 170, 230; height 280.
const tops = rowTops(4, (index) => (index === 1 ? 100 : 50), 10);

describe("layout of a long list", () => {
  it("places each row after the ones above it and their gaps", () => {
    expect([...tops]).toEqual([0, 60, 170, 230, 290]);
    expect(listHeight(tops, 10)).toBe(280);
    expect(
      listHeight(
        rowTops(0, () => 50, 10),
        10,
      ),
    ).toBe(0);
  });

  it.each([
    ["the whole list in view", -100, 1000, [], [0, 1, 2, 3]],
    ["a view inside the tall row", 80, 150, [], [1]],
    ["a view inside a gap draws no row", 162, 168, [], []],
    ["a view from inside a gap draws the row below it", 162, 175, [], [2]],
    ["a view ending at a row's top edge draws that row", 0, 60, [], [0, 1]],
    ["a view past the end", 400, 500, [], []],
    ["kept rows outside the view, once each and in order", 80, 150, [3, 0, 1, -1, 9], [0, 1, 3]],
  ])("%s", (_, top, bottom, kept, drawn) => {
    expect(rowsToDraw(tops, 10, top, bottom, kept)).toEqual(drawn);
  });

  it("finds the rows in view among thousands without a walk from the top", () => {
    const many = rowTops(100_000, () => 40, 8);
    expect(rowsToDraw(many, 8, 48 * 50_000 + 1, 48 * 50_002, [])).toEqual([50_000, 50_001, 50_002]);
  });

  it("scrolls by the change of the rows that start above what is in view", () => {
    expect(
      shiftAbove(
        tops,
        [
          [0, 20],
          [1, -5],
          [2, 30],
        ],
        100,
      ),
    ).toBe(15);
    expect(shiftAbove(tops, [[3, 20]], 100)).toBe(0);
  });
});
