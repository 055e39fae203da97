// Where each row of a long list sits, and which rows are worth drawing. Only
// rows near the view are in the page; the others are known by height alone,
// measured once drawn and estimated until then.

/** The top of every row and, last, the list's full height: tops[count] - gap. */
export function rowTops(count: number, heightOf: (index: number) => number, gap: number): Float64Array {
  const tops = new Float64Array(count + 1);
  for (let index = 0; index < count; index++) tops[index + 1] = tops[index] + heightOf(index) + gap;
  return tops;
}

export function listHeight(tops: Float64Array, gap: number): number {
  return Math.max(0, tops[tops.length - 1] - gap);
}

/** The first row whose bottom edge lies below y (count when none does). */
function firstEndingBelow(tops: Float64Array, gap: number, y: number): number {
  let low = 0;
  let high = tops.length - 1;
  while (low < high) {
    const middle = (low + high) >> 1;
    if (tops[middle + 1] - gap > y) high = middle;
    else low = middle + 1;
  }
  return low;
}

/**
 * The rows to draw, in list order: those that reach into [top, bottom] (list
 * coordinates, the margin already added), and the rows kept whatever the view.
 */
export function rowsToDraw(
  tops: Float64Array,
  gap: number,
  top: number,
  bottom: number,
  kept: Iterable<number>,
): number[] {
  const count = tops.length - 1;
  const drawn = new Set<number>();
  for (let index = firstEndingBelow(tops, gap, top); index < count && tops[index] <= bottom; index++) drawn.add(index);
  for (const index of kept) if (index >= 0 && index < count) drawn.add(index);
  return [...drawn].sort((a, b) => a - b);
}

/**
 * How far to scroll so that what is in view stays put when rows above it
 * change height: the sum of the changes of the rows that start above `anchor`.
 */
export function shiftAbove(
  tops: Float64Array,
  changes: Iterable<[index: number, delta: number]>,
  anchor: number,
): number {
  let shift = 0;
  for (const [index, delta] of changes) if (tops[index] < anchor) shift += delta;
  return shift;
}
