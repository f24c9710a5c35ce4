import { useEffect, useRef, useState } from "react";
import { getBridge } from "../../bridge";
import type { BookingSlot } from "../../bridge/types";
import { Modal } from "../Modal";
import { focusDialogStart } from "../modal-layer";
import { BookingFormStep } from "./BookingFormStep";
import { PayingStep } from "./PayingStep";
import { LESSON_MINUTES, formatMonthDay, formatYuan, weekDayDate } from "./rules";
import { DAY_NAMES, T } from "./texts";
import { useBookingForm } from "./use-booking-form";

export interface BookingDialogProps {
  slot: BookingSlot;
  weekStart: string;
  balanceCny: number | null;
  onClose: () => void;
  onDone: (text: string) => void;
  onAuthLost: (error: string) => void;
}

export function BookingDialog({ slot, weekStart, balanceCny, onClose, onDone, onAuthLost }: BookingDialogProps) {
  const [bridge] = useState(getBridge);
  const state = useBookingForm(bridge, slot, balanceCny, { onDone, onAuthLost });
  const { pending, submitting, free, fee } = state;

  // Paying and the form take turns in the dialog; each time the focus starts again on the new one.
  const mode = useRef<HTMLElement | null>(null);
  const step = (el: HTMLElement | null) => void (mode.current = el);
  const paying = pending !== null;
  const firstMode = useRef(true);
  useEffect(() => {
    if (firstMode.current) {
      firstMode.current = false;
      return;
    }
    const dialog = mode.current?.closest<HTMLElement>('[role="dialog"]');
    if (dialog) focusDialogStart(dialog);
  }, [paying]);
  // The fields are disabled while a booking is sent, which drops the focus; a refusal gives it back
  // to the form's first field, which its error describes (the platform does not say which it means).
  const { error } = state;
  useEffect(() => {
    const dialog = mode.current?.closest<HTMLElement>('[role="dialog"]');
    if (error !== null && !submitting && dialog) focusDialogStart(dialog);
  }, [error, submitting]);

  const closable = !pending && !submitting;
  const close = closable ? onClose : undefined;
  const date = weekDayDate(weekStart, slot.dayOfWeek);

  return (
    <Modal labelledBy="book-title" wide onScrim={close} onEscape={close}>
      <h2 className="modal__title" id="book-title">
        {T.dialogTitleLead + slot.tierLabel}
      </h2>
      <div className="booking__when">
        <span className="booking__mono">
          {DAY_NAMES[slot.dayOfWeek - 1] +
            " " +
            formatMonthDay(date) +
            " " +
            slot.startTime +
            T.dot +
            String(LESSON_MINUTES) +
            T.minutes}
        </span>
        <span className="booking__whenPrice">{free ? T.free : formatYuan(fee) + T.perPerson}</span>
      </div>

      {pending ? (
        <PayingStep
          stepRef={step}
          pending={pending}
          submitting={submitting}
          onReopen={() => void bridge.bookingReopenPay(pending.outTradeNo)}
          onCancelOrder={() => void state.cancelOrder()}
        />
      ) : (
        <BookingFormStep
          stepRef={step}
          state={state}
          balanceCny={balanceCny}
          onOpenPromise={() => void bridge.bookingOpenSite("/promise")}
          onClose={onClose}
        />
      )}
    </Modal>
  );
}
