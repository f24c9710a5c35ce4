import type { Ref } from "react";
import { dialogStart } from "../modal-layer";
import { formatYuan } from "./rules";
import { T } from "./texts";
import type { PendingPayment } from "./use-booking-form";

export interface PayingStepProps {
  stepRef: Ref<HTMLDivElement>;
  pending: PendingPayment;
  submitting: boolean;
  onReopen: () => void;
  onCancelOrder: () => void;
}

// The booking dialog while the payment site is open in the browser and its status is polled.
export function PayingStep({ stepRef, pending, submitting, onReopen, onCancelOrder }: PayingStepProps) {
  return (
    <div ref={stepRef} className="booking__paying">
      <div className="progress" aria-hidden="true">
        <div className="progress__fill booking__sweep" />
      </div>
      <h3 className="booking__h3">{T.payingTitle}</h3>
      <p className="booking__muted">
        {(pending.amountCny !== null ? T.payingAmountLead + formatYuan(pending.amountCny) + T.fullStop : "") +
          T.payingNote}
      </p>
      <div className="modal__actions">
        <button type="button" className="btn btn--outline-ink" ref={dialogStart} onClick={onReopen}>
          {T.reopenPay}
        </button>
        <button type="button" className="link-btn modal__close" disabled={submitting} onClick={onCancelOrder}>
          {T.cancelOrder}
        </button>
      </div>
    </div>
  );
}
