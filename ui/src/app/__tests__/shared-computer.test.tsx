import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import type {
  AccountInfo,
  AnnouncementItem,
  AppBridge,
  BridgeResult,
  CheckInResult,
  PointsInfo,
  SessionState,
} from "../../bridge/types";
import { createFakeBridge, sampleAccount } from "../../test/fake-bridge";
import { loadLazyViews } from "../../test/lazy-views";
import { AppRoot } from "../AppRoot";

beforeAll(loadLazyViews);
afterEach(cleanup);

// The sign-in form asks getBridge() itself; it gets the test's fake.
const current = vi.hoisted(() => ({ bridge: null as AppBridge | null }));
vi.mock("../../bridge", async (original) => ({
  ...(await original<typeof import("../../bridge")>()),
  getBridge: () => current.bridge!,
}));
vi.setConfig({ testTimeout: 20_000 });

const flush = () => act(() => new Promise<void>((r) => setTimeout(r, 0)));

function deferred<T>() {
  let resolve!: (v: T) => void;
  const promise = new Promise<T>((r) => (resolve = r));
  return { promise, resolve };
}

const pupilB: AccountInfo = { ...sampleAccount, account: "b@school.cn" };
const pointsOf = (available: number, checkedInToday: boolean, streakDays: number): PointsInfo => ({
  totalPoints: available,
  availablePoints: available,
  usedPoints: 0,
  checkedInToday,
  todayPoints: 5,
  isWeekend: false,
  streakDays,
  checkInCount: streakDays,
  rewards: [],
});
const ofA = pointsOf(80, false, 3);
const ofB = pointsOf(3, false, 0);
const checkedInA: CheckInResult = { ...pointsOf(85, true, 4), awarded: 5, already: false };
const forA: AnnouncementItem = {
  id: 9,
  title: "小明本周的课程安排",
  body: "周三 19:00",
  format: "markdown",
  level: "info",
  updatedAt: "2026-12-18T08:00:00Z",
  read: false,
};

// Pupil A is signed in; once B has signed in, every question answers as B.
function sharedComputer() {
  let b = false;
  const fake = createFakeBridge({
    getPoints: async () => ({ ok: true, data: b ? ofB : ofA }),
    login: async () => {
      b = true;
      return { ok: true, data: { ok: true, reason: null, account: pupilB } };
    },
    getSession: async () => ({ ok: true, data: { loggedIn: true, account: b ? pupilB : sampleAccount, apiBase: "x" } }),
  });
  current.bridge = fake.bridge;
  return { fake };
}

async function signOutAndInAsB() {
  fireEvent.click(screen.getByRole("button", { name: "退出登录" }));
  await flush();
  fireEvent.change(screen.getByLabelText("邮箱"), { target: { value: "b@school.cn" } });
  fireEvent.change(screen.getByLabelText("手机号"), { target: { value: "13900000000" } });
  fireEvent.click(screen.getByRole("button", { name: "登录" }));
  await flush();
  await flush();
}

const checkInButton = () => screen.getByRole("button", { name: /签到/ }) as HTMLButtonElement;
const shownPoints = () => document.querySelector(".checkin__value")?.textContent;

describe("one computer, two pupils", () => {
  it("A's check-in answering after B signed in is not shown: B keeps B's own card", async () => {
    const { fake } = sharedComputer();
    const late = deferred<BridgeResult<CheckInResult>>();
    fake.bridge.checkIn = () => late.promise;
    render(<AppRoot bridge={fake.bridge} />);
    await flush();
    expect(shownPoints()).toBe("80");
    fireEvent.click(checkInButton());
    await flush();
    expect(checkInButton().textContent).toBe("签到中…");

    await signOutAndInAsB();
    expect(shownPoints()).toBe("3");
    expect(checkInButton().textContent).toBe("签到");
    await act(async () => late.resolve({ ok: true, data: checkedInA }));
    await flush();
    expect(shownPoints()).toBe("3");
    expect(document.querySelector(".checkin__pop")).toBeNull();
    expect(checkInButton().textContent).toBe("签到");
    expect(checkInButton().disabled).toBe(false);
  });

  it("A's refresh answering after B signed in shows none of A's points, account or announcements", async () => {
    const { fake } = sharedComputer();
    const latePoints = deferred<BridgeResult<PointsInfo>>();
    const lateSession = deferred<BridgeResult<SessionState>>();
    const lateAnnouncements = deferred<BridgeResult<AnnouncementItem[]>>();
    render(<AppRoot bridge={fake.bridge} />);
    await flush();
    const { getPoints, getSession, getAnnouncements } = fake.bridge;
    fake.bridge.getPoints = () => latePoints.promise;
    fake.bridge.getSession = () => lateSession.promise;
    fake.bridge.getAnnouncements = () => lateAnnouncements.promise;
    act(() => fake.emit("remote-refresh"));
    Object.assign(fake.bridge, { getPoints, getSession, getAnnouncements });

    await signOutAndInAsB();
    expect(shownPoints()).toBe("3");
    await act(async () => {
      latePoints.resolve({ ok: true, data: ofA });
      lateSession.resolve({ ok: true, data: { loggedIn: true, account: sampleAccount, apiBase: "x" } });
      lateAnnouncements.resolve({ ok: true, data: [forA] });
    });
    await flush();
    expect(screen.queryByText(forA.title, { exact: false })).toBeNull();
    expect(shownPoints()).toBe("3");
    expect(screen.getByText(pupilB.account)).toBeTruthy();
    expect(screen.queryByText(sampleAccount.account)).toBeNull();
  });
});
