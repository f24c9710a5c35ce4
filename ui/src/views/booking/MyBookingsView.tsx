import { useRef, useState } from "react";
import { getBridge } from "../../bridge";
import type { CancelResult, MyBooking } from "../../bridge/types";
import { Modal } from "../Modal";
import { dialogStart, focusAwayFrom } from "../modal-layer";
import {
  PAST_LIMIT,
  UPCOMING_GRACE_MS,
  formatMonthDay,
  formatYuan,
  isBookingAuthError,
  slotStartMs,
  weekDayDate,
} from "./rules";
import { DAY_NAMES, T } from "./texts";

export interface MyBookingsViewProps {
  connected: boolean;
  items: MyBooking[] | null;
  onChanged: (message: string) => void;
  onAuthLost: (error: string) => void;
}

interface RefundConfirm {
  booking: MyBooking;
  answer: CancelResult;
}

const yuanOrZero = (x: number | null) => formatYuan(x ?? 0);

function RefundDialog({
  confirm,
  running,
  onConfirm,
  onKeep,
}: {
  confirm: RefundConfirm;
  running: boolean;
  onConfirm: () => void;
  onKeep: () => void;
}) {
  const { booking, answer } = confirm;
  return (
    <Modal labelledBy="refund-title" onScrim={onKeep}>
      <h2 className="modal__title" id="refund-title">
        {T.refundTitle}
      </h2>
      <p className="booking__muted">
        {booking.tierLabel + T.dot + DAY_NAMES[booking.dayOfWeek - 1] + " " + booking.startTime}
      </p>
      <div className="booking__refund">
        <div className="kv">
          <span className="kv__key">{T.refundPaid}</span>
          <span className="kv__val kv__val--mono">{yuanOrZero(answer.originalFeeCny)}</span>
        </div>
        <div className="kv">
          <span className="kv__key">{T.refundFee}</span>
          <span className="kv__val kv__val--mono">{T.minus + yuanOrZero(answer.feeDeductionCny)}</span>
        </div>
        <div className="kv">
          <span className="kv__key">{T.refundBack}</span>
          <span className="kv__val kv__val--mono">{yuanOrZero(answer.refundAmountCny)}</span>
        </div>
      </div>
      <p className="booking__fine">{T.refundFine}</p>
      <div className="modal__actions">
        <button type="button" className="btn btn--danger" disabled={running} onClick={onConfirm}>
          {running ? T.refundRunning : T.refundConfirm}
        </button>
        {/* The focus starts here: an Enter pressed twice on "取消预约" must not confirm the refund. */}
        <button type="button" className="link-btn modal__close" ref={dialogStart} onClick={onKeep}>
          {T.refundKeep}
        </button>
      </div>
    </Modal>
  );
}

function BookingRow({
  booking,
  past,
  running,
  onMeeting,
  onCancel,
}: {
  booking: MyBooking;
  past: boolean;
  running: boolean;
  onMeeting: () => void;
  onCancel: (control: HTMLElement) => void;
}) {
  const date = weekDayDate(booking.weekStart, booking.dayOfWeek);
  return (
    <div className={past ? "booking__slot booking__slot--past" : "booking__slot"}>
      <div className="booking__time">
        <span className="booking__timeDay">{DAY_NAMES[booking.dayOfWeek - 1] + " " + formatMonthDay(date)}</span>
        {booking.startTime}
      </div>
      <div className="booking__slotMain">
        <div className="booking__tier">{booking.tierLabel}</div>
        <div className="booking__slotSub">
          {booking.childName}
          {booking.feeCny === null ? T.subFree : T.subPaid + formatYuan(booking.feeCny)}
          {booking.channelPassword !== "" && (
            <>
              {T.subPassword}
              <span className="booking__mono" data-selectable="">
                {booking.channelPassword}
              </span>
            </>
          )}
        </div>
      </div>
      <div className="booking__action booking__actionRow">
        {!past && booking.meetingUrl !== "" && (
          <button type="button" className="btn btn--outline-ink booking__bookBtn" onClick={onMeeting}>
            {T.meeting}
          </button>
        )}
        {!past && (
          <button type="button" className="link-btn" disabled={running} onClick={(e) => onCancel(e.currentTarget)}>
            {running ? T.cancelRunning : T.cancelBooking}
          </button>
        )}
      </div>
    </div>
  );
}

export function MyBookingsView({ connected, items, onChanged, onAuthLost }: MyBookingsViewProps) {
  const [bridge] = useState(getBridge);
  const [runningId, setRunningId] = useState<number | null>(null);
  const [confirm, setConfirm] = useState<RefundConfirm | null>(null);
  const [error, setError] = useState<string | null>(null);
  // One cancel at a time, checked before any re-render, so a double click sends one request.
  const running = useRef(false);

  if (!connected) {
    return (
      <div className="card page__card">
        <p className="page__empty">{T.mineNotConnected}</p>
      </div>
    );
  }
  if (items === null) {
    return (
      <div className="card page__card">
        <p className="page__empty">{T.mineLoading}</p>
      </div>
    );
  }

  // `control` is the row's link when it sent the request: its row goes if the cancel is done at once.
  const cancel = async (booking: MyBooking, confirmRefund: boolean, control?: HTMLElement) => {
    if (running.current) return;
    running.current = true;
    setRunningId(booking.id);
    setError(null);
    const r = await bridge.bookingCancel(booking.id, confirmRefund);
    running.current = false;
    setRunningId(null);
    if (!r.ok) {
      if (isBookingAuthError(r.error)) onAuthLost(r.error);
      else setError(r.error);
    } else if (r.data.needsConfirm) {
      setConfirm({ booking, answer: r.data });
    } else {
      setConfirm(null);
      onChanged(r.data.message);
      if (control) focusAwayFrom(control);
    }
  };

  const threshold = Date.now() - UPCOMING_GRACE_MS;
  const timed = items
    .map((b) => ({ b, at: slotStartMs(b.weekStart, b.dayOfWeek, b.startTime) }))
    .filter((x): x is { b: MyBooking; at: number } => x.at !== null);
  const upcoming = timed.filter((x) => x.at > threshold).sort((a, b) => a.at - b.at);
  const ended = timed
    .filter((x) => x.at <= threshold)
    .sort((a, b) => b.at - a.at)
    .slice(0, PAST_LIMIT);

  const row = (past: boolean) => (x: { b: MyBooking }) => (
    <BookingRow
      key={x.b.id}
      booking={x.b}
      past={past}
      running={runningId === x.b.id}
      onMeeting={() => void bridge.bookingOpenMeeting(x.b.meetingUrl)}
      onCancel={(control) => void cancel(x.b, false, control)}
    />
  );

  return (
    <>
      {error && (
        <p className="form-error" role="alert">
          {error}
        </p>
      )}
      <section className="page__section">
        <h2 className="booking__sectionTitle">{T.upcoming}</h2>
        <div className="card booking__list">
          {upcoming.length === 0 ? <p className="page__empty">{T.upcomingNone}</p> : upcoming.map(row(false))}
        </div>
      </section>
      {ended.length > 0 && (
        <section className="page__section">
          <h2 className="booking__sectionTitle">{T.ended}</h2>
          <div className="card booking__list">{ended.map(row(true))}</div>
        </section>
      )}
      {confirm && (
        <RefundDialog
          confirm={confirm}
          running={runningId !== null}
          onConfirm={() => void cancel(confirm.booking, true)}
          onKeep={() => setConfirm(null)}
        />
      )}
    </>
  );
}
