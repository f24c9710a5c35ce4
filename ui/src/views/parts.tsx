import type { ReactNode } from "react";
import { MISSING } from "./format";

// Small building blocks shared by the pages.

// A section whose title is the view's own (`top`) is the view's top-level heading. With an `id`, the
// title and the description carry `${id}-title` and `${id}-desc`.
export function PageSection({
  title,
  desc,
  top,
  id,
  children,
}: {
  title: string;
  desc?: ReactNode;
  top?: boolean;
  id?: string;
  children?: ReactNode;
}) {
  const Heading = top ? "h1" : "h2";
  return (
    <section className="page__section">
      <Heading className="page__title" id={id && `${id}-title`}>
        {title}
      </Heading>
      {desc !== undefined && (
        <p className="page__desc" id={id && `${id}-desc`}>
          {desc}
        </p>
      )}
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

// Named by the visible text given as `labelledBy`.
export function ProgressBar({ percent, labelledBy, className }: { percent: number; labelledBy: string; className?: string }) {
  const pct = Math.max(0, Math.min(100, percent));
  return (
    <div
      className={className ? `progress ${className}` : "progress"}
      role="progressbar"
      aria-labelledby={labelledBy}
      aria-valuemin={0}
      aria-valuemax={100}
      aria-valuenow={Math.round(pct)}
    >
      <div className="progress__fill" style={{ width: `${pct}%` }} />
    </div>
  );
}
