// A list that, once long, draws only the rows on screen or near it (windowing.ts). Spacers stand
// for the rows not drawn, so the list keeps its height and scrolls as if whole; the rows that the
// keyboard focus can reach next stay drawn, so Tab and Shift+Tab still meet every row in order;
// each drawn row says where it stands in the whole list, for assistive technology. Short lists
// are drawn whole, as they always were.
import { type FocusEvent, type ReactElement, type ReactNode, useEffectEvent, useLayoutEffect, useRef, useState } from "react";
import { flushSync } from "react-dom";
import { entranceRows } from "./entrance";
import { WINDOW_FROM, covers, keyboardRows, merge, rowTops, rowsIn, spacerHeight, type Range } from "./windowing";

export interface WindowedListProps {
  className: string;
  count: number;
  // Height in px assumed for a row not drawn yet; drawn rows are measured.
  rowHeight: number;
  keyOf: (index: number) => string;
  // `enter`: the row lies in the first screenful and is drawn for the first time, so it plays its
  // entrance. `setSize`: the list's length when only part of it is drawn, else undefined; the row
  // then carries role "listitem", aria-posinset (index + 1) and aria-setsize.
  renderRow: (index: number, enter: boolean, setSize: number | undefined) => ReactElement;
  // Whether a row holds something that takes the keyboard focus (every row when left out).
  canFocus?: (index: number) => boolean;
}

interface Inner extends WindowedListProps {
  drawn: Set<string>;
}

export function WindowedList(props: WindowedListProps) {
  // Keys drawn before, kept when the list switches between whole and windowed drawing.
  const [drawn] = useState(() => new Set<string>());
  return props.count < WINDOW_FROM ? <WholeList {...props} drawn={drawn} /> : <Windowed {...props} drawn={drawn} />;
}

function WholeList({ className, count, keyOf, renderRow, drawn }: Inner) {
  const entering = entranceRows();
  const rows: ReactNode[] = [];
  for (let i = 0; i < count; i++) rows.push(renderRow(i, i < entering && !drawn.has(keyOf(i)), undefined));
  useLayoutEffect(() => {
    for (let i = 0; i < count; i++) drawn.add(keyOf(i));
  });
  return <div className={className}>{rows}</div>;
}

const everyRow = () => true;

function scrollParent(el: HTMLElement): HTMLElement | null {
  for (let p = el.parentElement; p; p = p.parentElement) {
    const y = getComputedStyle(p).overflowY;
    if (y === "auto" || y === "scroll") return p;
  }
  return null;
}

interface Model {
  heights: Float64Array; // measured heights, NaN where a row was never drawn
  gap: number;
  tops: Float64Array | null; // from heights and gap; null once either changed
  scroller: HTMLElement | null | undefined; // undefined until mounted; null: the window scrolls
  // A drawn row at the top of the screen and its top within the list, to keep it in place when
  // rows above it change height as they are drawn and measured.
  anchor: { index: number; top: number } | null;
  view: Range;
  frame: number;
}

function Windowed({ className, count, rowHeight, keyOf, renderRow, canFocus = everyRow, drawn }: Inner) {
  const list = useRef<HTMLDivElement>(null);
  const [view, setView] = useState<Range>(() => ({ from: 0, to: Math.ceil((2 * window.innerHeight) / rowHeight) }));
  const [focused, setFocused] = useState<number | null>(null);
  const [, setVersion] = useState(0);
  const model = useRef<Model>({
    heights: new Float64Array(0),
    gap: 0,
    tops: null,
    scroller: undefined,
    anchor: null,
    view,
    frame: 0,
  });
  const m = model.current;

  if (m.heights.length !== count) {
    const heights = new Float64Array(count).fill(NaN);
    heights.set(m.heights.subarray(0, Math.min(count, m.heights.length)));
    m.heights = heights;
    m.tops = null;
  }
  m.view = view;
  const tops = () => (m.tops ??= rowTops(m.heights.map((h) => (Number.isNaN(h) ? rowHeight : h)), m.gap));

  const rowAt = (index: number) =>
    list.current?.querySelector<HTMLElement>(`:scope > [aria-posinset="${index + 1}"]`) ?? null;

  // Which rows the screen shows, and the window drawn around them: one screen above and below,
  // drawn again once less than half a screen is left on either side.
  const place = () => {
    const el = list.current;
    if (!el || m.scroller === undefined) return;
    const listTop = el.getBoundingClientRect().top;
    const screenTop = m.scroller ? m.scroller.getBoundingClientRect().top : 0;
    const screen = (m.scroller ? m.scroller.clientHeight : 0) || window.innerHeight;
    const top = screenTop - listTop;
    const t = tops();
    const first = rowsIn(t, m.gap, top, top + 1).from;
    const row = rowAt(first);
    m.anchor = row ? { index: first, top: row.getBoundingClientRect().top - listTop } : null;
    const need = rowsIn(t, m.gap, top - screen / 2, top + screen * 1.5);
    if (!covers(m.view, need)) setView(rowsIn(t, m.gap, top - screen, top + screen * 2));
  };

  // Measures after every render: it sets state only when a height or the gap changed, so the
  // renders it causes end once the rows are measured.
  // eslint-disable-next-line react-hooks/exhaustive-deps -- runs after every render on purpose
  useLayoutEffect(() => {
    const el = list.current!;
    let changed = false;
    if (m.scroller === undefined) {
      m.scroller = scrollParent(el);
      m.gap = parseFloat(getComputedStyle(el).rowGap) || 0;
      changed = m.gap !== 0;
    }
    if (changed) m.tops = null;
    for (const row of el.children) {
      const pos = row.getAttribute("aria-posinset");
      if (pos === null) continue;
      const i = Number(pos) - 1;
      const h = row.getBoundingClientRect().height;
      if (h > 0 && !(Math.abs(h - m.heights[i]) < 0.25)) {
        m.heights[i] = h;
        m.tops = null;
        changed = true;
      }
      drawn.add(keyOf(i));
    }
    // Rows drawn above the one at the top of the screen took their real heights: move the
    // scroll position by what that pushed the top row down, so the screen shows the same rows.
    const a = m.anchor;
    const row = a ? rowAt(a.index) : null;
    if (a && row && m.scroller) {
      const moved = row.getBoundingClientRect().top - el.getBoundingClientRect().top - a.top;
      if (Math.abs(moved) >= 0.5) m.scroller.scrollBy({ top: moved, behavior: "instant" });
    }
    if (changed) setVersion((v) => v + 1);
    place();
  });

  // The latest render's place(): it reads the row height estimate of that render.
  const placeNow = useEffectEvent(() => flushSync(place));
  useLayoutEffect(() => {
    const m = model.current;
    const target: HTMLElement | Window = m.scroller ?? window;
    const onScroll = () => {
      if (!m.frame) m.frame = requestAnimationFrame(() => ((m.frame = 0), placeNow()));
    };
    // Another width (or interface scale) may wrap the rows differently: measure them again.
    const onResize = () => setVersion((v) => v + 1);
    target.addEventListener("scroll", onScroll, { passive: true });
    window.addEventListener("resize", onResize, { passive: true });
    return () => {
      target.removeEventListener("scroll", onScroll);
      window.removeEventListener("resize", onResize);
      cancelAnimationFrame(m.frame);
      m.frame = 0;
    };
  }, []);

  const t = tops();
  const segments = merge([view, ...keyboardRows(count, focused, canFocus)].map((r) => clamp(r, count)));
  const entering = entranceRows();
  const children: ReactNode[] = [];
  let next = 0;
  for (const s of segments) {
    if (s.from > next) {
      children.push(
        <div key={`gap:${next}`} className="winlist__spacer" aria-hidden="true" style={{ height: spacerHeight(t, m.gap, next, s.from) }} />,
      );
    }
    for (let i = s.from; i < s.to; i++) children.push(renderRow(i, i < entering && !drawn.has(keyOf(i)), count));
    next = s.to;
  }

  const onFocus = (e: FocusEvent) => {
    const row = (e.target as Element).closest("[aria-posinset]");
    if (row && row.parentElement === list.current) setFocused(Number(row.getAttribute("aria-posinset")) - 1);
  };
  const onBlur = (e: FocusEvent) => {
    const to = e.relatedTarget as Node | null;
    if (to && !list.current?.contains(to)) setFocused(null);
  };

  return (
    <div ref={list} className={`${className} winlist`} role="list" onFocus={onFocus} onBlur={onBlur}>
      {children}
    </div>
  );
}

const clamp = (r: Range, count: number): Range => ({ from: Math.max(0, r.from), to: Math.min(count, r.to) });
