import type { ChangeEvent, Ref } from "react";
import { dialogStart } from "../modal-layer";
import { PayMethods } from "./PayMethods";
import { CHILD_ACCOUNT_MAX, CHILD_NAME_MAX, CONTACT_PHONE_MAX, formatYuan, type BookingFormValues } from "./rules";
import { T } from "./texts";
import type { BookingForm } from "./use-booking-form";

export interface BookingFormStepProps {
  stepRef: Ref<HTMLFormElement>;
  state: BookingForm;
  balanceCny: number | null;
  onOpenPromise: () => void;
  onClose: () => void;
}

// The booking dialog's form: who takes the lesson, how it is paid, and the promise.
export function BookingFormStep({ stepRef, state, balanceCny, onOpenPromise, onClose }: BookingFormStepProps) {
  const { form, submitting, chosen, fee } = state;
  const field = (key: keyof BookingFormValues) => ({
    value: form[key],
    disabled: submitting,
    onChange: (e: ChangeEvent<HTMLInputElement>) => state.setField(key, e.target.value),
  });

  let submitLabel: string;
  if (submitting) submitLabel = T.submitting;
  else if (chosen === "free") submitLabel = T.submitFree;
  else if (chosen === "wallet") submitLabel = T.submitWallet + formatYuan(fee);
  else submitLabel = T.submitPay + formatYuan(fee);

  return (
    <form ref={stepRef} noValidate onSubmit={(e) => void state.submit(e)}>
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
            aria-invalid={state.error ? true : undefined}
            aria-describedby={state.error ? "book-error" : undefined}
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

      {!state.free && (
        <PayMethods
          method={state.method}
          balanceCny={balanceCny}
          walletEligible={state.walletEligible}
          submitting={submitting}
          onSelect={state.setMethod}
        />
      )}

      <label className="booking__promise">
        <input
          type="checkbox"
          checked={state.promised}
          disabled={submitting}
          onChange={(e) => state.setPromised(e.target.checked)}
        />
        {T.promiseLead}
        <button type="button" className="link-btn booking__inlineLink" onClick={onOpenPromise}>
          {T.promiseLink}
        </button>
      </label>

      {state.error && (
        <p className="form-error" id="book-error" role="alert">
          {state.error}
        </p>
      )}

      <div className="modal__actions">
        <button type="submit" className="btn btn--primary" disabled={!state.canSubmit}>
          {submitLabel}
        </button>
        <button type="button" className="link-btn modal__close" disabled={submitting} onClick={onClose}>
          {T.cancel}
        </button>
      </div>
    </form>
  );
}
