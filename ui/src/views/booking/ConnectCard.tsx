import { useEffect, useRef, useState, type FormEvent } from "react";
import { getBridge } from "../../bridge";
import type { BookingSession } from "../../bridge/types";
import { stripBookingAuth } from "./rules";
import { T } from "./texts";

export interface ConnectCardProps {
  email: string | null;
  reason: string | null;
  onConnected: (session: BookingSession) => void;
}

const ERROR_ID = "booking-connect-error";

export function ConnectCard({ email, reason, onConnected }: ConnectCardProps) {
  const [bridge] = useState(getBridge);
  const [phone, setPhone] = useState("");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  // The state flag lags a render behind; the ref stops a second submit in the same tick.
  const running = useRef(false);
  const field = useRef<HTMLInputElement>(null);

  // The field is disabled while the connection runs, which drops the focus; a refusal gives it back
  // to the field, which its error describes.
  useEffect(() => {
    if (error !== null && !busy) field.current?.focus();
  }, [error, busy]);

  const submit = async (e: FormEvent) => {
    e.preventDefault();
    if (running.current || phone.trim() === "") return;
    running.current = true;
    setBusy(true);
    setError(null);
    const r = await bridge.bookingConnect(phone);
    running.current = false;
    setBusy(false);
    if (r.ok) onConnected(r.data);
    else setError(stripBookingAuth(r.error));
  };

  return (
    <div className="card booking__connect">
      <h3 className="booking__h3">{T.connectTitle}</h3>
      <p className="booking__muted">
        {T.connectLead} <strong className="booking__mono">{email ?? T.missing}</strong> {T.connectTail}
      </p>
      {reason && !error && <p className="booking__muted">{reason}</p>}
      <form className="booking__connectRow" noValidate onSubmit={(e) => void submit(e)}>
        <input
          ref={field}
          className="input"
          type="tel"
          inputMode="tel"
          autoComplete="tel"
          placeholder={T.phonePlaceholder}
          value={phone}
          aria-invalid={error ? true : undefined}
          aria-describedby={error ? ERROR_ID : undefined}
          disabled={busy}
          onChange={(e) => setPhone(e.target.value)}
        />
        <button type="submit" className="btn btn--primary" disabled={busy || phone.trim() === ""}>
          {busy ? T.connecting : T.connect}
        </button>
      </form>
      {error && (
        <p className="form-error booking__formError" id={ERROR_ID} role="alert">
          {error}
        </p>
      )}
      <p className="booking__fine">{T.connectFine}</p>
    </div>
  );
}
