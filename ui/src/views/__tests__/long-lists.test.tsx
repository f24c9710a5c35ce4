// Long lists in their frame: rows are drawn again only for their own changes, and only about the
// first screenful plays an entrance, once.
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { AppRoot } from "../../app/AppRoot";
import type { AnnouncementItem, AppBridge, BookingSlot, BridgeResult } from "../../bridge/types";
import { createFakeBridge, type FakeBridge } from "../../test/fake-bridge";
import { loadLazyViews } from "../../test/lazy-views";

beforeAll(loadLazyViews);

vi.setConfig({ testTimeout: 30_000 });

// Each row formats its own date (announcements) or price (slots) once per drawing: counting the
// calls counts the rows drawn.
const drawn = vi.hoisted(() => ({ dates: 0, prices: 0, bridge: null as AppBridge | null }));
vi.mock("../format", async (original) => {
  const m = await original<typeof import("../format")>();
  return {
    ...m,
    formatAnnouncementTime: (t: string) => {
      drawn.dates++;
      return m.formatAnnouncementTime(t);
    },
  };
});
vi.mock("../booking/rules", async (original) => {
  const m = await original<typeof import("../booking/rules")>();
  return {
    ...m,
    formatYuan: (x: number) => {
      drawn.prices++;
      return m.formatYuan(x);
    },
  };
});
// The booking page asks getBridge() itself.
vi.mock("../../bridge", async (original) => ({
  ...(await original<typeof import("../../bridge")>()),
  getBridge: () => drawn.bridge!,
}));

afterEach(cleanup);

const N = 150;
const flush = () => act(() => new Promise<void>((r) => setTimeout(r, 0)));
const ok = <T,>(data: T): Promise<BridgeResult<T>> => Promise.resolve({ ok: true, data });

const announcements = (): AnnouncementItem[] =>
  Array.from({ length: N }, (_, i) => ({
    id: i + 1,
    title: `公告${i + 1}`,
    body: `正文${i + 1}`,
    format: "markdown",
    level: "info",
    updatedAt: "2026-01-05T18:04:05",
    read: i % 2 === 1,
  }));

// A week far ahead, every slot on Monday, so all are open and listed.
const slots = (): BookingSlot[] =>
  Array.from({ length: N }, (_, i) => ({
    id: i + 1,
    dayOfWeek: 1,
    startTime: `${String(8 + Math.floor(i / 60)).padStart(2, "0")}:${String(i % 60).padStart(2, "0")}`,
    endTime: "23:00",
    title: `场次${i + 1}`,
    tier: "beginner",
    tierLabel: "引导开口场",
    feeCny: 30,
    capacity: 6,
    booked: 2,
    mine: i === 0,
  }));

// Changes of the frame's state that have nothing to do with the lists.
function unrelatedEvents(fake: FakeBridge) {
  act(() => {
    fake.emit("push-download", { status: "downloading", receivedBytes: 5, totalBytes: 10, bytesPerSecond: 1 });
    fake.emit("push-status", {
      state: "idle",
      since: null,
      stoppedAt: null,
      sessionId: null,
      message: null,
      sample: { at: "2026-01-05T10:00:00Z", latencyMs: 30, lossPct: 0, jitterMs: 1, target: "t", succeeded: 6, attempts: 6 },
      realOptimization: false,
      adapterId: "mock",
    });
    fake.emit("push-diagnostics", {
      gameInstalled: false,
      gamePath: null,
      apiBase: "https://api.test",
      userDataPath: "/tmp/ovix",
      adapterId: "mock",
      realOptimization: false,
    });
  });
}

async function frame(overrides: Partial<AppBridge>) {
  const fake = createFakeBridge(overrides);
  drawn.bridge = fake.bridge;
  render(<AppRoot bridge={fake.bridge} />);
  await flush();
  return fake;
}

describe("long lists", () => {
  it("announcement rows are drawn again only for their own changes", async () => {
    const fake = await frame({ getAnnouncements: () => ok(announcements()) });
    drawn.dates = 0;
    fireEvent.click(screen.getByRole("button", { name: /^公告/ }));
    expect(drawn.dates).toBe(N);

    drawn.dates = 0;
    unrelatedEvents(fake);
    await flush();
    expect(drawn.dates).toBe(0);

    // The same list pushed again (new objects, same content) draws nothing either.
    act(() => fake.emit("push-announcements", announcements()));
    await flush();
    expect(drawn.dates).toBe(0);

    // Opening one: its row (now read) and the dialog's date line, which draws with the frame.
    fireEvent.click(screen.getByRole("button", { name: /公告3$/ }));
    await flush();
    expect(drawn.dates).toBeLessThanOrEqual(3);
    expect(document.querySelector(".page__desc")!.textContent).toBe(`共 ${N} 条，其中 ${N / 2 - 1} 条未读。点任意一条查看详情。`);
  });

  it("slot rows are not drawn again when the frame's state changes", async () => {
    const fake = await frame({});
    fake.bridge.bookingSession = () => ok({ connected: true, email: "student@example.com" });
    fake.bridge.bookingWeek = () =>
      ok({
        weekStart: "2099-01-05",
        slots: slots(),
        permission: { canBook: true, windowOpen: true, windowLabel: "", weekCount: 0, weekLimit: 3 },
        balanceCny: null,
      });
    drawn.prices = 0;
    fireEvent.click(screen.getByRole("button", { name: "在线预约" }));
    await flush();
    expect(document.querySelectorAll(".booking__slot").length).toBe(N);
    expect(drawn.prices).toBe(N);

    drawn.prices = 0;
    unrelatedEvents(fake);
    await flush();
    expect(drawn.prices).toBe(0);
  });

  it("only the first screenful plays the entrance, and each row drops it when it ends", async () => {
    await frame({ getAnnouncements: () => ok(announcements()) });
    fireEvent.click(screen.getByRole("button", { name: /^公告/ }));
    const rows = [...document.querySelectorAll(".annitem")];
    const entering = rows.filter((r) => r.classList.contains("annitem--enter"));
    // At least what a screen shows, at most a screenful of the smallest rows, all from the top.
    expect(entering.length).toBeGreaterThanOrEqual(Math.ceil(window.innerHeight / 90));
    expect(entering.length).toBeLessThanOrEqual(Math.ceil(window.innerHeight / 50));
    expect(entering).toEqual(rows.slice(0, entering.length));

    fireEvent.animationEnd(rows[0].querySelector(".badge")!);
    expect(rows[0].classList.contains("annitem--enter")).toBe(false);
    expect(rows[1].classList.contains("annitem--enter")).toBe(true);
  });
});
