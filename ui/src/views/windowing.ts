// The arithmetic of long lists that draw only some of their rows: where each row sits, which rows
// a stretch of the list shows, and how tall a spacer standing for undrawn rows must be.

// Lists shorter than this are drawn whole, as they always were.
export const WINDOW_FROM = 200;

// Rows [from, to).
export interface Range {
  from: number;
  to: number;
}

// Tops of the rows from their heights and the gap between them: tops[i] is where row i starts,
// tops[n] the list's height plus one gap.
export function rowTops(heights: ArrayLike<number>, gap: number): Float64Array {
  const tops = new Float64Array(heights.length + 1);
  for (let i = 0; i < heights.length; i++) tops[i + 1] = tops[i] + heights[i] + gap;
  return tops;
}

// The rows that reach into [top, bottom) of the list, at least one when there are rows.
export function rowsIn(tops: Float64Array, gap: number, top: number, bottom: number): Range {
  const n = tops.length - 1;
  if (n <= 0) return { from: 0, to: 0 };
  // First row whose bottom (tops[i + 1] - gap) lies below `top`.
  let lo = 0;
  let hi = n - 1;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (tops[mid + 1] - gap > top) hi = mid;
    else lo = mid + 1;
  }
  const from = lo;
  // First row at or after `from` that starts at or below `bottom`.
  hi = n;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (tops[mid] < bottom) lo = mid + 1;
    else hi = mid;
  }
  return { from, to: Math.max(lo, from + 1) };
}

export const covers = (outer: Range, inner: Range) => outer.from <= inner.from && inner.to <= outer.to;

// Sorted, overlapping or touching ranges joined, empty ones dropped.
export function merge(ranges: Range[]): Range[] {
  const sorted = ranges.filter((r) => r.to > r.from).sort((a, b) => a.from - b.from);
  const out: Range[] = [];
  for (const r of sorted) {
    const last = out[out.length - 1];
    if (last && r.from <= last.to) last.to = Math.max(last.to, r.to);
    else out.push({ ...r });
  }
  return out;
}

// Height of a spacer standing for rows [from, to) between two drawn rows: the spacer takes one
// gap of its own on each side, the rows it replaces had one more gap than rows.
export function spacerHeight(tops: Float64Array, gap: number, from: number, to: number): number {
  return Math.max(0, tops[to] - tops[from] - gap);
}

// The nearest row from `index` on (step 1) or back (step -1) that can take the keyboard focus,
// looking at most `reach` rows; the last row looked at when none can.
export function nearestFocusable(
  index: number,
  step: 1 | -1,
  count: number,
  canFocus: (i: number) => boolean,
  reach = 50,
): number {
  let i = Math.max(0, Math.min(count - 1, index));
  for (let k = 0; k < reach && !canFocus(i); k++) {
    const next = i + step;
    if (next < 0 || next >= count) break;
    i = next;
  }
  return i;
}

// Rows that must stay drawn so that Tab and Shift+Tab meet every row in order: those from the
// focused row to the nearest focusable row on each side, and the first and last focusable rows,
// where the focus enters the list from the elements before and after it.
export function keyboardRows(count: number, focused: number | null, canFocus: (i: number) => boolean): Range[] {
  if (count === 0) return [];
  const out: Range[] = [
    { from: 0, to: nearestFocusable(0, 1, count, canFocus) + 1 },
    { from: nearestFocusable(count - 1, -1, count, canFocus), to: count },
  ];
  if (focused !== null && focused < count) {
    const from = focused > 0 ? nearestFocusable(focused - 1, -1, count, canFocus) : 0;
    const to = focused < count - 1 ? nearestFocusable(focused + 1, 1, count, canFocus) + 1 : count;
    out.push({ from, to });
  }
  return out;
}
