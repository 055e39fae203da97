import { Component, type ComponentChild, type FunctionComponent } from "preact";
import { useLayoutEffect, useMemo, useRef, useState } from "preact/hooks";
import { listHeight, rowTops, rowsToDraw, shiftAbove } from "./layout";

// Rows are drawn this far above and below the view, so that a short scroll or
// the next Tab finds them already there.
const MARGIN = 480;
const DEFAULT_WIDTH = 424;

interface WindowedListProps<T> {
  /** The list's classes; its rows are placed absolutely inside it (style.css). */
  class: string;
  rowClass: string;
  items: readonly T[];
  keyOf: (item: T) => string;
  /** A row's height before it was drawn at this width. */
  estimate: (item: T, width: number) => number;
  gap: number;
  /** A row drawn whatever the view: the one being edited. */
  keep?: string | null;
  /** The row's content; unchanged rows should skip their drawing (memoRow). */
  row: (item: T) => ComponentChild;
}

interface View {
  top: number;
  bottom: number;
  width: number;
}

interface Measure<T> {
  item: T;
  width: number;
  height: number;
}

function scrollParent(node: HTMLElement): HTMLElement | null {
  for (let at = node.parentElement; at; at = at.parentElement) {
    if (/(auto|scroll)/.test(getComputedStyle(at).overflowY)) return at;
  }
  return null;
}

/** Where the list stands against the part of it in view (list coordinates). */
function readView(list: HTMLElement, scroller: HTMLElement | null): View {
  const listTop = list.getBoundingClientRect().top;
  const viewTop = scroller ? scroller.getBoundingClientRect().top : 0;
  const viewHeight = (scroller ? scroller.clientHeight : 0) || window.innerHeight;
  return { top: viewTop - listTop, bottom: viewTop - listTop + viewHeight, width: list.clientWidth };
}

/**
 * A list of any length that keeps in the page only the rows in view, a margin
 * around them, the first and the last (so that Tab and Shift+Tab enter it at
 * its ends), the row being edited, and the row holding the focus with its
 * neighbours (so that Tab goes on in list order). Its height is the whole
 * list's, each row measured once drawn; every row says where it stands in the
 * whole list, for screen readers.
 */
export function WindowedList<T>({
  class: listClass,
  rowClass,
  items,
  keyOf,
  estimate,
  gap,
  keep,
  row,
}: WindowedListProps<T>) {
  const listRef = useRef<HTMLUListElement>(null);
  const scroller = useRef<HTMLElement | null>(null);
  const measured = useRef(new Map<string, Measure<T>>());
  const [measures, setMeasures] = useState(0);
  const [view, setView] = useState<View>(() => ({ top: 0, bottom: window.innerHeight, width: 0 }));
  const [focused, setFocused] = useState<string | null>(null);
  const width = view.width || DEFAULT_WIDTH;

  const tops = useMemo(() => {
    const heightOf = (index: number) => {
      const item = items[index];
      const known = measured.current.get(keyOf(item));
      return known && known.item === item && known.width === width ? known.height : estimate(item, width);
    };
    return rowTops(items.length, heightOf, gap);
    // `measures` counts the measurements taken into `measured`, which the rule cannot see.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [items, keyOf, estimate, gap, width, measures]);

  const kept = [0, items.length - 1];
  if (keep != null) kept.push(items.findIndex((item) => keyOf(item) === keep));
  if (focused !== null) {
    const at = items.findIndex((item) => keyOf(item) === focused);
    if (at >= 0) kept.push(at - 1, at, at + 1);
  }
  const drawn = rowsToDraw(tops, gap, view.top - MARGIN, view.bottom + MARGIN, kept);

  // What the observers below read: always this drawing's.
  const latest = useRef({ items, tops, view });
  latest.current = { items, tops, view };

  // The view is read again when the list scrolls or the window or list is
  // resized; a new view is taken only once the margin is half used, so a
  // scroll redraws the list every few rows rather than on every event.
  useLayoutEffect(() => {
    const list = listRef.current;
    if (!list) return;
    scroller.current = scrollParent(list);
    const follow = () => {
      const next = readView(list, scroller.current);
      setView((current) =>
        Math.abs(next.top - current.top) < MARGIN / 2 &&
        Math.abs(next.bottom - next.top - (current.bottom - current.top)) < 1 &&
        next.width === current.width
          ? current
          : next,
      );
    };
    follow();
    const target = scroller.current ?? window;
    target.addEventListener("scroll", follow, { passive: true });
    const resized = new ResizeObserver(follow);
    resized.observe(list);
    if (scroller.current) resized.observe(scroller.current);
    return () => {
      target.removeEventListener("scroll", follow);
      resized.disconnect();
    };
  }, []);

  // Each drawn row is measured when it appears and whenever its size changes;
  // rows that grew or shrank above the view move the scroll position by as
  // much, so that what the person reads stays where it is.
  const rowSizes = useMemo(
    () =>
      new ResizeObserver((entries) => {
        const { items: rows, tops: at, view: seen } = latest.current;
        const list = listRef.current;
        if (!list) return;
        const changes: [number, number][] = [];
        for (const entry of entries) {
          const node = entry.target as HTMLElement;
          const index = Number(node.dataset.index);
          const item = rows[index];
          if (!node.isConnected || item === undefined || keyOf(item) !== node.dataset.key) continue;
          const height = entry.borderBoxSize?.[0]?.blockSize ?? node.offsetHeight;
          const before = at[index + 1] - at[index] - gap;
          measured.current.set(keyOf(item), { item, width: list.clientWidth, height });
          if (Math.abs(height - before) >= 0.5) changes.push([index, height - before]);
        }
        if (changes.length === 0) return;
        const shift = shiftAbove(at, changes, seen.top);
        if (shift !== 0 && scroller.current && seen.top > 0) scroller.current.scrollTop += shift;
        setMeasures((count) => count + 1);
      }),
    [keyOf, gap],
  );
  const watched = useRef(new Set<Element>());
  useLayoutEffect(() => {
    for (const node of watched.current) {
      if (node.isConnected) continue;
      rowSizes.unobserve(node);
      watched.current.delete(node);
    }
    for (const node of listRef.current?.children ?? []) {
      if (watched.current.has(node)) continue;
      rowSizes.observe(node);
      watched.current.add(node);
    }
  });
  useLayoutEffect(() => () => rowSizes.disconnect(), [rowSizes]);

  const onFocusIn = (event: FocusEvent) => {
    const key = (event.target as Element).closest<HTMLElement>("li[data-key]")?.dataset.key ?? null;
    setFocused(key);
  };
  // Leaving for elsewhere on the page lets the row go; losing the focus to
  // another window keeps it, so the focus comes back to it.
  const onFocusOut = (event: FocusEvent) => {
    const to = event.relatedTarget;
    if (to instanceof Node && !listRef.current?.contains(to)) setFocused(null);
  };

  return (
    <ul
      class={listClass}
      ref={listRef}
      style={{ height: listHeight(tops, gap) }}
      onFocusIn={onFocusIn}
      onFocusOut={onFocusOut}
    >
      {drawn.map((index) => {
        const item = items[index];
        const key = keyOf(item);
        return (
          <li
            key={key}
            class={rowClass}
            data-key={key}
            data-index={index}
            aria-setsize={items.length}
            aria-posinset={index + 1}
            style={{ top: tops[index] }}
          >
            {row(item)}
          </li>
        );
      })}
    </ul>
  );
}

function differs(a: object, b: object): boolean {
  const before = a as Record<string, unknown>;
  const after = b as Record<string, unknown>;
  for (const key in before) if (!(key in after)) return true;
  for (const key in after) if (after[key] !== before[key]) return true;
  return false;
}

/** A row that draws again only when one of its props is no longer the same. */
export function memoRow<P extends object>(Row: FunctionComponent<P>) {
  return class MemoRow extends Component<P> {
    override shouldComponentUpdate(next: P): boolean {
      return differs(this.props, next);
    }
    override render(props: P) {
      return <Row {...props} />;
    }
  };
}
