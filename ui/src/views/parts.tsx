import type { ReactNode } from "react";
import { MISSING } from "./format";

// Small building blocks shared by the pages.

export function PageSection({ title, desc, children }: { title: string; desc?: ReactNode; children?: ReactNode }) {
  return (
    <section className="page__section">
      <h2 className="page__title">{title}</h2>
      {desc !== undefined && <p className="page__desc">{desc}</p>}
      {children}
    </section>
  );
}

export function InfoRow({ label, value, mono }: { label: string; value: ReactNode; mono?: boolean }) {
  const empty = value === null || value === undefined || value === "";
  return (
    <div className="kv">
      <span className="kv__key">{label}</span>
      <span className={mono ? "kv__val kv__val--mono" : "kv__val"} data-selectable="">
        {empty ? MISSING : value}
      </span>
    </div>
  );
}

export function MetricTile({
  label,
  value,
  unit,
  warn,
  refreshKey,
}: {
  label: string;
  value: number | null;
  unit: string;
  warn?: boolean;
  refreshKey: string;
}) {
  return (
    <div className="metric">
      <div className="metric__label">{label}</div>
      <div key={refreshKey} className={warn ? "metric__value metric__value--warn" : "metric__value"}>
        {value === null || value === undefined ? MISSING : String(value)}
        <span className="metric__unit">{unit}</span>
      </div>
    </div>
  );
}

// A notice with the alert edge, announced to assistive technology.
export function AlertNotice({ children, className }: { children: ReactNode; className?: string }) {
  return (
    <div className={className ? `notice notice--alert ${className}` : "notice notice--alert"} role="alert">
      <p className="notice__text" data-selectable="">
        {children}
      </p>
    </div>
  );
}

export function ProgressBar({ percent, className }: { percent: number; className?: string }) {
  const pct = Math.max(0, Math.min(100, percent));
  return (
    <div
      className={className ? `progress ${className}` : "progress"}
      role="progressbar"
      aria-valuemin={0}
      aria-valuemax={100}
      aria-valuenow={Math.round(pct)}
    >
      <div className="progress__fill" style={{ width: `${pct}%` }} />
    </div>
  );
}
