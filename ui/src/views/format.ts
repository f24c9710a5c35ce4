// Number, size and time formatting shared by the views.

export const MISSING = "—";
export const MIB = 1_048_576;
export const GIB = 1024 * MIB;

// Points with at most two decimals and no trailing zeros (10, 12.5, 2.72).
export function formatPoints(x: number): string {
  const t = Math.round(x * 100);
  if (t % 100 === 0) return String(t / 100);
  if (t % 10 === 0) return (t / 100).toFixed(1);
  return (t / 100).toFixed(2);
}

export function formatSize(b: number): string {
  if (b >= GIB) return (b / GIB).toFixed(2) + " GB";
  return String(Math.round(b / MIB)) + " MB";
}

export function formatSpeed(b: number): string {
  if (!(b > 0)) return MISSING;
  if (b >= MIB) return (b / MIB).toFixed(1) + " MB/s";
  return String(Math.round(b / 1024)) + " KB/s";
}

export function formatEta(s: number | null): string {
  if (s === null || s === undefined) return MISSING;
  if (s < 60) return "约 " + Math.max(1, s) + " 秒";
  const m = Math.round(s / 60);
  if (m < 60) return "约 " + m + " 分钟";
  return "约 " + Math.floor(m / 60) + " 小时 " + (m % 60) + " 分";
}

export function formatPackageSize(b: number): string {
  if (!(b > 0)) return MISSING;
  const mb = b / MIB;
  if (mb >= 1024) return (mb / 1024).toFixed(2) + " GB";
  return mb.toFixed(1) + " MB";
}

export function formatPackageSpeed(b: number): string {
  if (!(b > 0)) return MISSING;
  const kb = b / 1024;
  if (kb >= 1024) return (kb / 1024).toFixed(1) + " MB/s";
  return String(Math.round(kb)) + " KB/s";
}

function parseDate(text: string | null | undefined): Date | null {
  if (typeof text !== "string" || text.trim() === "") return null;
  const d = new Date(text);
  return Number.isNaN(d.getTime()) ? null : d;
}

const pad2 = (n: number) => String(n).padStart(2, "0");

// Local date as 2026-01-05; a text that is not a date comes back as it is.
export function formatDay(text: string): string {
  const d = parseDate(text);
  if (!d) return text;
  return `${d.getFullYear()}-${pad2(d.getMonth() + 1)}-${pad2(d.getDate())}`;
}

// One formatter per form, made at first use: building one per call (what toLocaleString does)
// costs time and memory outside the collected heap for every date of a long list.
function reused(options: Intl.DateTimeFormatOptions): (d: Date) => string {
  let formatter: Intl.DateTimeFormat | null = null;
  return (d) => (formatter ??= new Intl.DateTimeFormat("zh-CN", options)).format(d);
}

// The options toLocaleString and toLocaleTimeString fill in, so the text is the same.
const dateTimeForm = reused({
  year: "numeric",
  month: "numeric",
  day: "numeric",
  hour: "numeric",
  minute: "numeric",
  second: "numeric",
});
const clockForm = reused({ hour: "2-digit", minute: "2-digit", second: "2-digit", hour12: false });

// zh-CN default date and time; a text that is not a date comes back as it is.
export function formatDateTime(text: string): string {
  const d = parseDate(text);
  return d ? dateTimeForm(d) : text;
}

export const formatAnnouncementTime = formatDateTime;

// Two-digit 24-hour time of day.
export function formatClock(text: string): string {
  const d = parseDate(text);
  if (!d) return text;
  return clockForm(d);
}

export const COOLDOWN_MS = 10_000;

// Whole seconds left of the start/stop cooldown; 0 without a usable reference time.
export function cooldownSeconds(reference: string | null, now: number): number {
  const ref = reference ? Date.parse(reference) : Number.NaN;
  if (Number.isNaN(ref)) return 0;
  return Math.max(0, Math.ceil(10 - (now - ref) / 1000));
}

export function parseTime(reference: string | null): number | null {
  const ref = reference ? Date.parse(reference) : Number.NaN;
  return Number.isNaN(ref) ? null : ref;
}
