import { useEffect, useRef, useState, type FormEvent } from "react";
import type { AppBridge, BookingSlot, PayMethod } from "../../bridge/types";
import {
  PAY_POLL_MS,
  getLastBookingForm,
  isBookingAuthError,
  setLastBookingForm,
  type BookingFormValues,
} from "./rules";
import { T } from "./texts";

export interface PendingPayment {
  outTradeNo: string;
  amountCny: number | null;
}

export interface BookingOutcomes {
  onDone: (text: string) => void;
  onAuthLost: (error: string) => void;
}

// The booking dialog's state through its steps: the form, its submit, and a payment while it is
// pending (polled until it is paid, has lapsed or is cancelled).
export function useBookingForm(bridge: AppBridge, slot: BookingSlot, balanceCny: number | null, outcomes: BookingOutcomes) {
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
  const callbacks = useRef(outcomes);
  callbacks.current = outcomes;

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
      if (isBookingAuthError(r.error)) outcomes.onAuthLost(r.error);
      else setError(r.error);
      return;
    }
    if (r.data.done) {
      doneRef.current = true;
      outcomes.onDone(r.data.message === T.bookedPlain ? T.bookedLong : r.data.message);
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

  const setField = (key: keyof BookingFormValues, value: string) => setForm((f) => ({ ...f, [key]: value }));

  return {
    free,
    fee,
    walletEligible,
    form,
    setField,
    promised,
    setPromised,
    method,
    setMethod,
    chosen,
    submitting,
    canSubmit,
    error,
    pending,
    submit,
    cancelOrder,
  };
}

export type BookingForm = ReturnType<typeof useBookingForm>;
