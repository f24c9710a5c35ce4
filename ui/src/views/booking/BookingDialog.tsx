import { useEffect, useRef, useState, type ChangeEvent, type FormEvent } from "react";
import { getBridge } from "../../bridge";
import type { BookingSlot, PayMethod } from "../../bridge/types";
import { Modal } from "../Modal";
import { dialogStart, focusDialogStart } from "../modal-layer";
import {
  CHILD_ACCOUNT_MAX,
  CHILD_NAME_MAX,
  CONTACT_PHONE_MAX,
  LESSON_MINUTES,
  PAY_POLL_MS,
  formatMonthDay,
  formatYuan,
  getLastBookingForm,
  isBookingAuthError,
  setLastBookingForm,
  weekDayDate,
  type BookingFormValues,
} from "./rules";
import { DAY_NAMES, T } from "./texts";

export interface BookingDialogProps {
  slot: BookingSlot;
  weekStart: string;
  balanceCny: number | null;
  onClose: () => void;
  onDone: (text: string) => void;
  onAuthLost: (error: string) => void;
}

export interface PayMethodOptionProps {
  checked: boolean;
  disabled: boolean;
  onSelect: () => void;
  title: string;
  desc: string;
}

export function PayMethodOption({ checked, disabled, onSelect, title, desc }: PayMethodOptionProps) {
  let cls = "booking__method";
  if (checked) cls += " booking__method--on";
  if (disabled) cls += " booking__method--off";
  return (
    <label className={cls}>
      <input type="radio" name="pay" checked={checked} disabled={disabled} onChange={onSelect} />
      <span>
        <span className="booking__methodTitle">{title}</span>
        <span className="booking__methodDesc">{desc}</span>
      </span>
    </label>
  );
}

interface PendingPayment {
  outTradeNo: string;
  amountCny: number | null;
}

export function BookingDialog({ slot, weekStart, balanceCny, onClose, onDone, onAuthLost }: BookingDialogProps) {
  const [bridge] = useState(getBridge);
  const free = slot.feeCny === null;
  const fee = slot.feeCny ?? 0;
  const walletEligible = !free && balanceCny !== null && balanceCny >= fee;

  const [form, setForm] = useState<BookingFormValues>(getLastBookingForm);
  const [promised, setPromised] = useState(false);
  const [method, setMethod] = useState<PayMethod>(free ? "free" : walletEligible ? "wallet" : "alipay");
  const [submitting, setSubmitting] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [pending, setPending] = useState<PendingPayment | null>(null);

  // Refs, not state: a double click lands before the re-render that disables the button.
  const submittingRef = useRef(false);
  const doneRef = useRef(false);
  const pendingRef = useRef<PendingPayment | null>(null);
  pendingRef.current = pending;
  const callbacks = useRef({ onDone, onAuthLost });
  callbacks.current = { onDone, onAuthLost };

  // Paying and the form take turns in the dialog; each time the focus starts again on the new one.
  const mode = useRef<HTMLElement | null>(null);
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

  const filled = form.childName.trim() !== "" && form.childAccount.trim() !== "" && form.contactPhone.trim() !== "";
  const canSubmit = filled && promised && !submitting;
  const chosen: PayMethod = free ? "free" : method;

  // One status request at a time: a tick that finds the last one still running is skipped.
  useEffect(() => {
    if (!pending) return;
    let alive = true;
    let inFlight = false;
    const timer = window.setInterval(() => {
      if (inFlight) return;
      inFlight = true;
      void bridge.bookingPayStatus(pending.outTradeNo).then((r) => {
        inFlight = false;
        if (!alive || pendingRef.current !== pending || doneRef.current) return;
        if (r.ok) {
          if (r.data.paid) {
            doneRef.current = true;
            callbacks.current.onDone(T.paidLong);
          } else if (r.data.status === "cancelled" || r.data.status === "expired") {
            pendingRef.current = null;
            setPending(null);
            setError(T.orderExpired);
          }
        } else if (isBookingAuthError(r.error)) {
          callbacks.current.onAuthLost(r.error);
        }
      });
    }, PAY_POLL_MS);
    return () => {
      alive = false;
      window.clearInterval(timer);
    };
  }, [bridge, pending]);

  const submit = async (e: FormEvent) => {
    e.preventDefault();
    if (submittingRef.current || !filled || !promised) return;
    submittingRef.current = true;
    setSubmitting(true);
    setError(null);
    setLastBookingForm(form);
    const r = await bridge.bookingBook({
      slotId: slot.id,
      childName: form.childName,
      childAccount: form.childAccount,
      contactPhone: form.contactPhone,
      method: chosen,
    });
    submittingRef.current = false;
    setSubmitting(false);
    if (!r.ok) {
      if (isBookingAuthError(r.error)) onAuthLost(r.error);
      else setError(r.error);
      return;
    }
    if (r.data.done) {
      doneRef.current = true;
      onDone(r.data.message === T.bookedPlain ? T.bookedLong : r.data.message);
    } else if (r.data.outTradeNo) {
      setPending({ outTradeNo: r.data.outTradeNo, amountCny: r.data.amountCny });
    } else if (r.data.message) {
      // No order came back: say what the platform said rather than nothing.
      setError(r.data.message);
    }
  };

  const cancelOrder = async () => {
    if (!pending || submittingRef.current) return;
    submittingRef.current = true;
    setSubmitting(true);
    await bridge.bookingCancelOrder(pending.outTradeNo);
    submittingRef.current = false;
    setSubmitting(false);
    if (doneRef.current) return;
    pendingRef.current = null;
    setPending(null);
    setError(null);
  };

  const closable = !pending && !submitting;
  const close = closable ? onClose : undefined;
  const date = weekDayDate(weekStart, slot.dayOfWeek);
  const field = (key: keyof BookingFormValues) => ({
    value: form[key],
    disabled: submitting,
    onChange: (e: ChangeEvent<HTMLInputElement>) => setForm((f) => ({ ...f, [key]: e.target.value })),
  });

  let walletDesc: string;
  if (balanceCny === null) walletDesc = T.walletUnknown;
  else walletDesc = T.balanceLead + formatYuan(balanceCny) + (walletEligible ? T.walletEnough : T.walletShort);

  let submitLabel: string;
  if (submitting) submitLabel = T.submitting;
  else if (chosen === "free") submitLabel = T.submitFree;
  else if (chosen === "wallet") submitLabel = T.submitWallet + formatYuan(fee);
  else submitLabel = T.submitPay + formatYuan(fee);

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
        <div ref={(el) => void (mode.current = el)} className="booking__paying">
          <div className="progress" aria-hidden="true">
            <div className="progress__fill booking__sweep" />
          </div>
          <h3 className="booking__h3">{T.payingTitle}</h3>
          <p className="booking__muted">
            {(pending.amountCny !== null ? T.payingAmountLead + formatYuan(pending.amountCny) + T.fullStop : "") +
              T.payingNote}
          </p>
          <div className="modal__actions">
            <button
              type="button"
              className="btn btn--outline-ink"
              ref={dialogStart}
              onClick={() => void bridge.bookingReopenPay(pending.outTradeNo)}
            >
              {T.reopenPay}
            </button>
            <button type="button" className="link-btn modal__close" disabled={submitting} onClick={cancelOrder}>
              {T.cancelOrder}
            </button>
          </div>
        </div>
      ) : (
        <form ref={(el) => void (mode.current = el)} noValidate onSubmit={submit}>
          <div className="booking__fields">
            <div className="field">
              <label className="field__label" htmlFor="book-child-name">
                {T.childName}
              </label>
              <input
                id="book-child-name"
                className="input"
                ref={dialogStart}
                maxLength={CHILD_NAME_MAX}
                {...field("childName")}
              />
            </div>
            <div className="field">
              <label className="field__label" htmlFor="book-child-account">
                {T.childAccount}
              </label>
              <input
                id="book-child-account"
                className="input"
                maxLength={CHILD_ACCOUNT_MAX}
                placeholder={T.childAccountPlaceholder}
                {...field("childAccount")}
              />
            </div>
            <div className="field booking__fieldWide">
              <label className="field__label" htmlFor="book-contact-phone">
                {T.contactPhone}
              </label>
              <input
                id="book-contact-phone"
                className="input"
                type="tel"
                inputMode="tel"
                maxLength={CONTACT_PHONE_MAX}
                placeholder={T.contactPhonePlaceholder}
                {...field("contactPhone")}
              />
            </div>
          </div>

          {!free && (
            <fieldset className="booking__methods">
              <legend className="field__label">{T.methods}</legend>
              <PayMethodOption
                checked={method === "wallet"}
                disabled={!walletEligible || submitting}
                onSelect={() => setMethod("wallet")}
                title={T.walletTitle}
                desc={walletDesc}
              />
              <PayMethodOption
                checked={method === "alipay"}
                disabled={submitting}
                onSelect={() => setMethod("alipay")}
                title={T.alipayTitle}
                desc={T.alipayDesc}
              />
              <PayMethodOption
                checked={method === "wxpay"}
                disabled={submitting}
                onSelect={() => setMethod("wxpay")}
                title={T.wxpayTitle}
                desc={T.wxpayDesc}
              />
            </fieldset>
          )}

          <label className="booking__promise">
            <input
              type="checkbox"
              checked={promised}
              disabled={submitting}
              onChange={(e) => setPromised(e.target.checked)}
            />
            {T.promiseLead}
            <button
              type="button"
              className="link-btn booking__inlineLink"
              onClick={() => void bridge.bookingOpenSite("/promise")}
            >
              {T.promiseLink}
            </button>
          </label>

          {error && (
            <p className="form-error" role="alert">
              {error}
            </p>
          )}

          <div className="modal__actions">
            <button type="submit" className="btn btn--primary" disabled={!canSubmit}>
              {submitLabel}
            </button>
            <button type="button" className="link-btn modal__close" disabled={submitting} onClick={onClose}>
              {T.cancel}
            </button>
          </div>
        </form>
      )}
    </Modal>
  );
}
