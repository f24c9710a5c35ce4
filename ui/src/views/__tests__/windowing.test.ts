import { describe, expect, it } from "vitest";
import { keyboardRows, merge, rowTops, rowsIn, spacerHeight } from "../windowing";

// Five rows of 10, 20, 10, 30 and 10 px with 5 px between them: tops 0, 15, 40, 55, 90.
const tops = rowTops([10, 20, 10, 30, 10], 5);

describe("windowing", () => {
  it("places rows and finds those a stretch of the list shows", () => {
    expect([...tops]).toEqual([0, 15, 40, 55, 90, 105]);
    expect(rowsIn(tops, 5, 0, 1)).toEqual({ from: 0, to: 1 });
    // A stretch ending in a gap, one starting in a gap, one inside a row, one past the end.
    expect(rowsIn(tops, 5, 0, 12)).toEqual({ from: 0, to: 1 });
    expect(rowsIn(tops, 5, 11, 41)).toEqual({ from: 1, to: 3 });
    expect(rowsIn(tops, 5, 60, 61)).toEqual({ from: 3, to: 4 });
    expect(rowsIn(tops, 5, 500, 600)).toEqual({ from: 4, to: 5 });
    expect(rowsIn(tops, 5, -100, 1000)).toEqual({ from: 0, to: 5 });
    expect(rowsIn(rowTops([], 5), 5, 0, 10)).toEqual({ from: 0, to: 0 });
  });

  it("a spacer between drawn rows takes the height of the rows it stands for", () => {
    // Rows 1 to 3 (20 + 10 + 30 px and the two gaps between them); the spacer has a gap each side.
    expect(spacerHeight(tops, 5, 1, 4)).toBe(70);
    expect(spacerHeight(tops, 5, 2, 3)).toBe(10);
  });

  it("joins overlapping and touching ranges and drops empty ones", () => {
    expect(
      merge([
        { from: 50, to: 60 },
        { from: 0, to: 1 },
        { from: 55, to: 70 },
        { from: 70, to: 71 },
        { from: 9, to: 9 },
      ]),
    ).toEqual([
      { from: 0, to: 1 },
      { from: 50, to: 71 },
    ]);
  });

  it("keeps drawn the rows the keyboard focus moves to", () => {
    const all = () => true;
    expect(keyboardRows(0, null, all)).toEqual([]);
    expect(keyboardRows(1000, null, all)).toEqual([
      { from: 0, to: 1 },
      { from: 999, to: 1000 },
    ]);
    expect(keyboardRows(1000, 500, all)[2]).toEqual({ from: 499, to: 502 });
    expect(keyboardRows(1000, 999, all)[2]).toEqual({ from: 998, to: 1000 });
    // Rows without a focusable control (booked slots) are passed over up to the next that has one.
    const every10th = (i: number) => i % 10 === 5;
    expect(keyboardRows(1000, 505, every10th)).toEqual([
      { from: 0, to: 6 },
      { from: 995, to: 1000 },
      { from: 495, to: 516 },
    ]);
    // With none to be found, as far as it looks (50 rows each way).
    expect(keyboardRows(1000, 500, () => false)[2]).toEqual({ from: 449, to: 552 });
  });
});
