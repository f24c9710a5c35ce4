import { useLayoutEffect, useRef } from "react";
import { onTabKey } from "../tab-keys";
import { formatMonthDay, sameLocalDate } from "./rules";
import { watchStripFit } from "./strip-fit";
import { DAY_NAMES, T } from "./texts";

export interface StripDay {
  day: number;
  date: Date;
  count: number;
}

export interface DayStripProps {
  days: StripDay[];
  selectedDay: number | null;
  now: Date;
  onSelectDay: (day: number) => void;
}

// The week's seven days as one tab list: Tab stops at the chosen day only, and the arrow keys, Home
// and End choose among the open days (a day without open slots is disabled and passed over). Where
// seven days do not fit in a row they close up, then wrap (strip-fit.ts); should they still not
// fit, the strip scrolls sideways and keeps the chosen day in its view.
export function DayStrip({ days, selectedDay, now, onSelectDay }: DayStripProps) {
  const strip = useRef<HTMLDivElement>(null);
  const allDays = days.map((d) => d.day);
  const open = days.filter((d) => d.count > 0).map((d) => d.day);
  // Where Tab stops: the chosen day, or the first open one when the chosen day has none left.
  const rover = selectedDay !== null && open.includes(selectedDay) ? selectedDay : (open[0] ?? null);

  useLayoutEffect(() => watchStripFit(strip.current!), []);

  useLayoutEffect(() => {
    const tab = selectedDay === null ? null : strip.current?.children[selectedDay - 1];
    tab?.scrollIntoView({ block: "nearest", inline: "nearest" });
  }, [selectedDay]);

  return (
    <div ref={strip} className="booking__days" role="tablist" aria-label={T.daysLabel}>
      {days.map(({ day, date, count }) => (
        <button
          key={day}
          type="button"
          className="booking__day"
          role="tab"
          aria-selected={selectedDay === day}
          tabIndex={day === rover ? 0 : -1}
          disabled={count === 0}
          onClick={() => onSelectDay(day)}
          onKeyDown={(e) => onTabKey(e, open, day, onSelectDay, allDays)}
        >
          <span className="booking__dayName">{sameLocalDate(date, now) ? T.today : DAY_NAMES[day - 1]}</span>
          <span className="booking__dayDate">{formatMonthDay(date)}</span>
          <span className="booking__dayMeta">{count === 0 ? T.noneOpen : String(count) + T.openCountTail}</span>
        </button>
      ))}
    </div>
  );
}
