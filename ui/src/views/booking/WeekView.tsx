import { memo } from "react";
import type { BookingPermission, BookingSlot, BookingWeek } from "../../bridge/types";
import { useEntrance } from "../entrance";
import { WindowedList } from "../WindowedList";
import { DayStrip } from "./DayStrip";
import {
  DEFAULT_WEEK_LIMIT,
  LESSON_MINUTES,
  formatYuan,
  isSlotOpen,
  weekDayDate,
} from "./rules";
import { T } from "./texts";

export interface WeekViewProps {
  week: BookingWeek | null;
  loading: boolean;
  error: string | null;
  connected: boolean;
  selectedDay: number | null;
  onSelectDay: (day: number) => void;
  onBook: (slot: BookingSlot) => void;
  onRefresh: () => void;
  onOpenCustom: () => void;
}

const windowText = (p: BookingPermission) => T.windowLead + (p.windowLabel ? T.colon + p.windowLabel : T.windowNotOpen);

function bookTooltip(connected: boolean, permission: BookingPermission | null, limitReached: boolean): string | undefined {
  if (!connected) return T.needConnect;
  if (limitReached) return T.limitLead + String(permission?.weekLimit ?? DEFAULT_WEEK_LIMIT) + T.limitTail;
  if (permission?.windowOpen) return undefined;
  return T.windowLead + (permission?.windowLabel ? T.colon + permission.windowLabel : T.windowNotOpen);
}

interface SlotRowProps {
  slot: BookingSlot;
  enter: boolean;
  canPress: boolean;
  tooltip: string | undefined;
  onBook: (slot: BookingSlot) => void;
  // Where the row stands when only part of a long list is drawn.
  pos?: number;
  setSize?: number;
}

function SlotRowView({ slot, enter, canPress, tooltip, onBook, pos, setSize }: SlotRowProps) {
  const [entering, onAnimationEnd] = useEntrance(enter);
  return (
    <div
      className={entering ? "booking__slot booking__slot--enter" : "booking__slot"}
      onAnimationEnd={onAnimationEnd}
      role={setSize === undefined ? undefined : "listitem"}
      aria-posinset={pos}
      aria-setsize={setSize}
    >
      <div className="booking__time">{slot.startTime}</div>
      <div className="booking__slotMain">
        <div className="booking__tier">{slot.tierLabel}</div>
        <div className="booking__slotSub">
          {slot.title +
            T.dot +
            String(LESSON_MINUTES) +
            T.minutesLeft +
            String(Math.max(0, slot.capacity - slot.booked)) +
            T.placesTail}
        </div>
      </div>
      <div className="booking__price">{slot.feeCny === null ? T.free : formatYuan(slot.feeCny)}</div>
      <div className="booking__action">
        {slot.mine ? (
          <span className="badge badge--ink booking__badge">{T.mine}</span>
        ) : (
          <button
            type="button"
            className="btn btn--outline-ink booking__bookBtn"
            disabled={!canPress}
            title={tooltip}
            onClick={() => onBook(slot)}
          >
            {T.book}
          </button>
        )}
      </div>
    </div>
  );
}

// One slot, drawn again only when its own props change (`enter` counts only when it mounts).
const SlotRow = memo(
  SlotRowView,
  (a: SlotRowProps, b: SlotRowProps) =>
    a.slot === b.slot &&
    a.canPress === b.canPress &&
    a.tooltip === b.tooltip &&
    a.onBook === b.onBook &&
    a.pos === b.pos &&
    a.setSize === b.setSize,
);

// Memoised: drawn again when the page's own state for it changes, not for the frame's.
export const WeekView = memo(function WeekView(props: WeekViewProps) {
  const { week, loading, error, connected, selectedDay, onSelectDay, onBook, onRefresh, onOpenCustom } = props;

  if (!week) {
    return (
      <div className="card page__card">
        <p className="page__empty">{error ?? (loading ? T.weekLoading : T.weekNone)}</p>
        {error && (
          <div className="page__actions">
            <button type="button" className="btn btn--outline-ink" onClick={onRefresh}>
              {T.retry}
            </button>
          </div>
        )}
      </div>
    );
  }

  const now = new Date();
  const nowMs = now.getTime();
  const open = week.slots.filter((s) => isSlotOpen(week.weekStart, s, nowMs));
  const days = [1, 2, 3, 4, 5, 6, 7].map((day) => ({
    day,
    date: weekDayDate(week.weekStart, day),
    count: open.filter((s) => s.dayOfWeek === day).length,
  }));
  const dayList = open
    .filter((s) => s.dayOfWeek === selectedDay)
    .sort((a, b) => (a.startTime < b.startTime ? -1 : a.startTime > b.startTime ? 1 : 0));
  const permission = week.permission;
  const limitReached = permission !== null && permission.weekCount >= permission.weekLimit;
  const canPress = connected && permission !== null && permission.canBook;
  const tooltip = bookTooltip(connected, permission, limitReached);

  return (
    <>
      <div className="booking__status">
        <span className={permission?.windowOpen ? "booking__pill booking__pill--on" : "booking__pill"}>
          {permission === null ? T.pillOff : permission.windowOpen ? T.pillOpen : T.pillClosed}
        </span>
        {permission !== null && (
          <span className="booking__statusText">
            {(permission.windowLabel || T.windowDefault) +
              T.weekCountLead +
              String(permission.weekCount) +
              T.slash +
              String(permission.weekLimit) +
              T.times}
          </span>
        )}
        {week.balanceCny !== null && (
          <span className="booking__statusText booking__statusRight">
            {T.balanceLead}
            <span className="booking__mono">{formatYuan(week.balanceCny)}</span>
          </span>
        )}
      </div>

      <DayStrip days={days} selectedDay={selectedDay} now={now} onSelectDay={onSelectDay} />

      {dayList.length === 0 ? (
        <div className="card booking__list">
          <p className="page__empty">{open.length === 0 ? T.weekAllGone : T.dayEmpty}</p>
        </div>
      ) : (
        <WindowedList
          className="card booking__list"
          count={dayList.length}
          rowHeight={74}
          keyOf={(i) => String(dayList[i].id)}
          canFocus={(i) => canPress && !dayList[i].mine}
          renderRow={(i, enter, setSize) => (
            <SlotRow
              key={dayList[i].id}
              slot={dayList[i]}
              enter={enter}
              canPress={canPress}
              tooltip={tooltip}
              onBook={onBook}
              pos={setSize === undefined ? undefined : i + 1}
              setSize={setSize}
            />
          )}
        />
      )}

      {permission !== null && !permission.canBook && (
        <p className="page__hint">
          {limitReached
            ? T.limitLead + String(permission.weekLimit) + T.limitHintTail
            : windowText(permission) + T.windowHintTail}
        </p>
      )}

      <div className="booking__custom">
        <div className="booking__slotMain">
          <div className="booking__tier">{T.customTitle}</div>
          <div className="booking__slotSub">{T.customLine}</div>
        </div>
        <button type="button" className="link-btn" onClick={onOpenCustom}>
          {T.customGo}
        </button>
      </div>
    </>
  );
});
