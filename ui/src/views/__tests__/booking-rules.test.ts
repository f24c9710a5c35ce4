import { describe, expect, it } from "vitest";
import type { BookingSlot } from "../../bridge/types";
import {
  formatMonthDay,
  formatYuan,
  isSlotOpen,
  slotStartMs,
  stripBookingAuth,
  isBookingAuthError,
  weekDayDate,
} from "../booking/rules";

const slot = (patch: Partial<BookingSlot>): BookingSlot => ({
  id: 1,
  dayOfWeek: 1,
  startTime: "19:00",
  endTime: "19:50",
  title: "t",
  tier: null,
  tierLabel: "t",
  feeCny: null,
  capacity: 6,
  booked: 0,
  mine: false,
  ...patch,
});

describe("booking rules", () => {
  it("writes yuan without decimals only for whole amounts", () => {
    for (const [x, text] of [
      [79, "¥79"],
      [30, "¥30"],
      [29.82, "¥29.82"],
      [0.18, "¥0.18"],
      [0, "¥0"],
      [12.5, "¥12.50"],
    ] as const) {
      expect(formatYuan(x)).toBe(text);
    }
  });

  it("carries week days over month and year ends, and reads a short week start", () => {
    expect(formatMonthDay(weekDayDate("2026-01-26", 7))).toBe("2/1");
    expect(formatMonthDay(weekDayDate("2025-12-29", 5))).toBe("1/2");
    expect(formatMonthDay(weekDayDate("2026-09-05", 1))).toBe("9/5");
    expect(weekDayDate("2026", 1).getMonth()).toBe(0);
    expect(weekDayDate("2026", 1).getDate()).toBe(1);
  });

  it("reads slot times in China Standard Time whatever the machine's zone", () => {
    expect(slotStartMs("2026-01-05", 1, "19:00")).toBe(Date.UTC(2026, 0, 5, 11, 0));
    expect(slotStartMs("2026-01-05", 3, "00:30")).toBe(Date.UTC(2026, 0, 6, 16, 30));
    expect(slotStartMs("2026-01-05", 1, "soon")).toBeNull();
  });

  it("counts a slot open when it is still ahead and has room or is the user's own", () => {
    const start = Date.UTC(2026, 0, 5, 11, 0);
    const cases: [Partial<BookingSlot>, number, boolean][] = [
      [{ booked: 5 }, start - 1, true],
      [{ booked: 6 }, start - 1, false],
      [{ booked: 6, mine: true }, start - 1, true],
      [{ booked: 0 }, start, false],
      [{ booked: 0, startTime: "??" }, 0, false],
    ];
    for (const [patch, now, open] of cases) expect(isSlotOpen("2026-01-05", slot(patch), now)).toBe(open);
  });

  it("strips the auth prefix only at the start", () => {
    expect(isBookingAuthError("BOOKING_AUTH:请先连接约课账户。")).toBe(true);
    expect(stripBookingAuth("BOOKING_AUTH:请先连接约课账户。")).toBe("请先连接约课账户。");
    expect(isBookingAuthError("x BOOKING_AUTH:")).toBe(false);
    expect(stripBookingAuth("x BOOKING_AUTH:")).toBe("x BOOKING_AUTH:");
  });
});
