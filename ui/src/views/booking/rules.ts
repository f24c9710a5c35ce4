// Pure rules of the booking views: constants, dates in the booking week, amounts, the auth prefix.
import { BOOKING_AUTH_PREFIX } from "../../bridge";
import type { BookingSlot } from "../../bridge/types";

export const PAY_POLL_MS = 3_000;
export const LESSON_MINUTES = 50;
export const TOAST_MS = 4_200;
export const UPCOMING_GRACE_MS = 3_600_000;
export const PAST_LIMIT = 10;
export const DEFAULT_WEEK_LIMIT = 3;
export const CHILD_NAME_MAX = 50;
export const CHILD_ACCOUNT_MAX = 50;
export const CONTACT_PHONE_MAX = 20;

export function isBookingAuthError(text: string): boolean {
  return typeof text === "string" && text.startsWith(BOOKING_AUTH_PREFIX);
}

export function stripBookingAuth(text: string): string {
  return isBookingAuthError(text) ? text.slice(BOOKING_AUTH_PREFIX.length) : text;
}

// Local calendar date of a weekday (1 = Monday) in the week starting on weekStart (YYYY-MM-DD).
export function weekDayDate(weekStart: string, dayOfWeek: number): Date {
  const [y, m, d] = weekStart.split("-").map((p) => Number(p));
  const month = m === undefined || Number.isNaN(m) ? 1 : m;
  const day = d === undefined || Number.isNaN(d) ? 1 : d;
  return new Date(y, month - 1, day + dayOfWeek - 1);
}

export function formatMonthDay(date: Date): string {
  return `${date.getMonth() + 1}/${date.getDate()}`;
}

const pad2 = (n: number) => String(n).padStart(2, "0");

// Slot times are China Standard Time whatever the machine's zone; null when the time does not read.
export function slotStartMs(weekStart: string, dayOfWeek: number, startTime: string): number | null {
  const date = weekDayDate(weekStart, dayOfWeek);
  const ymd = `${date.getFullYear()}-${pad2(date.getMonth() + 1)}-${pad2(date.getDate())}`;
  const ms = Date.parse(`${ymd}T${startTime}:00+08:00`);
  return Number.isNaN(ms) ? null : ms;
}

export function isSlotOpen(weekStart: string, slot: BookingSlot, nowMs: number): boolean {
  const start = slotStartMs(weekStart, slot.dayOfWeek, slot.startTime);
  if (start === null || !(start > nowMs)) return false;
  return slot.mine || slot.booked < slot.capacity;
}

export function formatYuan(amount: number): string {
  return "\u00a5" + (Number.isInteger(amount) ? String(amount) : amount.toFixed(2));
}

// 1 = Monday … 7 = Sunday for a local date.
export function localWeekday(date: Date): number {
  return ((date.getDay() + 6) % 7) + 1;
}

export function sameLocalDate(a: Date, b: Date): boolean {
  return a.getFullYear() === b.getFullYear() && a.getMonth() === b.getMonth() && a.getDate() === b.getDate();
}

export interface BookingFormValues {
  childName: string;
  childAccount: string;
  contactPhone: string;
}

// The last submitted form, kept for the life of the page (never stored).
let lastBookingForm: BookingFormValues = { childName: "", childAccount: "", contactPhone: "" };

export function getLastBookingForm(): BookingFormValues {
  return { ...lastBookingForm };
}

export function setLastBookingForm(values: BookingFormValues): void {
  lastBookingForm = { ...values };
}
