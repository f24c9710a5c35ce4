import { describe, expect, it, vi } from "vitest";
import {
  cooldownSeconds,
  formatClock,
  formatDateTime,
  formatDay,
  formatEta,
  formatPackageSize,
  formatPackageSpeed,
  formatPoints,
  formatSize,
  formatSpeed,
} from "../format";

describe("formatting", () => {
  it.each([
    [0, "0"],
    [10, "10"],
    [7.5, "7.5"],
    [12.5, "12.5"],
    [3.14159, "3.14"],
    [2.718, "2.72"],
    [0.005, "0.01"],
    [1.999, "2"],
  ])("points %s → %s", (x, text) => expect(formatPoints(x)).toBe(text));

  it.each([
    [0, "0 MB"],
    [1_073_741_824, "1.00 GB"],
    [1_073_741_823, "1024 MB"],
    [866_494_212, "826 MB"],
  ])("size %s → %s", (b, text) => expect(formatSize(b)).toBe(text));

  it.each([
    [0, "—"],
    [-5, "—"],
    [512 * 1024, "512 KB/s"],
    [1.5 * 1_048_576, "1.5 MB/s"],
  ])("speed %s → %s", (b, text) => expect(formatSpeed(b)).toBe(text));

  it.each([
    [null, "—"],
    [0, "约 1 秒"],
    [59, "约 59 秒"],
    [89, "约 1 分钟"],
    [90, "约 2 分钟"],
    [3599, "约 1 小时 0 分"],
    [7_530, "约 2 小时 6 分"],
  ])("eta %s → %s", (s, text) => expect(formatEta(s)).toBe(text));

  it.each([
    [0, "—"],
    [1_048_576 * 12.34, "12.3 MB"],
    [1_048_576 * 1024, "1.00 GB"],
  ])("package size %s → %s", (b, text) => expect(formatPackageSize(b)).toBe(text));

  it.each([
    [0, "—"],
    [1000 * 1024, "1000 KB/s"],
    [2.25 * 1_048_576, "2.3 MB/s"],
  ])("package speed %s → %s", (b, text) => expect(formatPackageSpeed(b)).toBe(text));

  it("dates in local forms; texts that are not dates come back as they are", () => {
    expect(formatDay("2026-01-05T10:00:00")).toBe("2026-01-05");
    expect(formatDay("下周一")).toBe("下周一");
    expect(formatDateTime("2026-01-05T18:04:05")).toBe("2026/1/5 18:04:05");
    expect(formatDateTime("not a date")).toBe("not a date");
  });

  it("clock in two-digit 24-hour form", () => {
    expect(formatClock("2026-01-05T08:04:05")).toBe("08:04:05");
    expect(formatClock("2026-01-05T18:00:09")).toBe("18:00:09");
    expect(formatClock("later")).toBe("later");
  });

  // Building a formatter per call is what made long lists slow and heavy: one each, made once.
  it("dates go through formatters made once", () => {
    const made = vi.spyOn(Intl, "DateTimeFormat");
    const perCall = [
      vi.spyOn(Date.prototype, "toLocaleString"),
      vi.spyOn(Date.prototype, "toLocaleTimeString"),
      vi.spyOn(Date.prototype, "toLocaleDateString"),
    ];
    for (let i = 0; i < 50; i++) {
      formatDateTime(`2026-01-${String((i % 28) + 1).padStart(2, "0")}T10:00:00`);
      formatClock(`2026-01-05T10:00:${String(i % 60).padStart(2, "0")}`);
    }
    expect(made.mock.calls.length).toBeLessThanOrEqual(2);
    for (const spy of perCall) expect(spy).not.toHaveBeenCalled();
  });

  it("cooldown seconds from a reference time", () => {
    const t = Date.parse("2026-01-05T10:00:00Z");
    expect(cooldownSeconds("2026-01-05T10:00:00Z", t)).toBe(10);
    expect(cooldownSeconds("2026-01-05T10:00:00Z", t + 9200)).toBe(1);
    expect(cooldownSeconds("2026-01-05T10:00:00Z", t + 10_000)).toBe(0);
    expect(cooldownSeconds("2026-01-05T10:00:00Z", t + 60_000)).toBe(0);
    expect(cooldownSeconds(null, t)).toBe(0);
    expect(cooldownSeconds("garbage", t)).toBe(0);
  });
});
