// A controllable AppBridge for component tests: every query answers a sample record, events are
// raised with emit(), and every call is recorded.
import { defaultRemoteConfig } from "../bridge/constants";
import { idleProdDownload } from "../bridge/shell-bridge";
import { initialUpdateState } from "../bridge/update-store";
import { commandMethods, type EventName } from "../bridge/contract";
import type { AccountInfo, AppBridge, BridgeResult, CommandMethods, OptimizeStatus } from "../bridge/types";
import { initialStatus } from "../app/AppRoot";
import { initialDownload } from "../bridge";

// What a bridge hands on to the views: the backend's events but the two the update store takes
// in, and the bridge's own update and update-package changes.
export type FakeEvent =
  | Exclude<EventName, "remote-update-check" | "app-update-progress">
  | "update"
  | "prod-download";

export const sampleAccount: AccountInfo = {
  account: "student@example.com",
  phoneMasked: "138****0000",
  entitlementUntil: null,
  benefitNote: null,
};

export interface FakeBridge {
  bridge: AppBridge;
  emit(event: FakeEvent, payload?: unknown): void;
  calls: { method: string; args: unknown[] }[];
  called(method: string): number;
  listenerCount(event: FakeEvent): number;
}

export function createFakeBridge(overrides: Partial<AppBridge> = {}, opts: { signedIn?: boolean } = {}): FakeBridge {
  const listeners = new Map<FakeEvent, Set<(p: unknown) => void>>();
  const calls: { method: string; args: unknown[] }[] = [];
  const on = (event: FakeEvent) => (cb: (p: never) => void) => {
    const set = listeners.get(event) ?? new Set();
    listeners.set(event, set);
    const entry = (p: unknown) => (cb as (p: unknown) => void)(p);
    set.add(entry);
    return () => {
      set.delete(entry);
    };
  };
  const answer =
    <T>(method: string, data: T) =>
    (...args: unknown[]): Promise<BridgeResult<T>> => {
      calls.push({ method, args });
      return Promise.resolve({ ok: true, data });
    };
  const signedIn = opts.signedIn ?? true;
  const status: OptimizeStatus = { ...initialStatus, adapterId: "mock" };

  // A command without a sample below answers null.
  const nulls = Object.fromEntries(Object.keys(commandMethods).map((m) => [m, answer(m, null)])) as CommandMethods;

  const base: AppBridge = {
    ...nulls,
    getAppInfo: answer("getAppInfo", { version: "2.0.2", platform: "darwin", arch: "x86_64", deviceId: "dev" }),
    getAccount: answer("getAccount", signedIn ? sampleAccount : null),
    getSession: answer("getSession", {
      loggedIn: signedIn,
      account: signedIn ? sampleAccount : null,
      apiBase: "https://api.test",
    }),
    login: answer("login", { ok: true, reason: null, account: sampleAccount }),
    logout: answer("logout", { loggedIn: false, account: null, apiBase: "https://api.test" }),
    getStatus: answer("getStatus", status),
    probe: answer("probe", null as never),
    startOptimize: answer("startOptimize", status),
    stopOptimize: answer("stopOptimize", status),
    launchGame: answer("launchGame", { ok: true, reason: null }),
    getDiagnostics: answer("getDiagnostics", {
      gameInstalled: true,
      gamePath: "/Applications/Minecraft Education.app",
      apiBase: "https://api.test",
      userDataPath: "/tmp/ovix",
      adapterId: "mock",
      realOptimization: false,
    }),
    openUserData: answer("openUserData", null),
    getAnnouncements: answer("getAnnouncements", []),
    markAnnouncementRead: answer("markAnnouncementRead", null),
    markAllAnnouncementsRead: answer("markAllAnnouncementsRead", null),
    onAnnouncements: on("push-announcements"),
    getPoints: answer("getPoints", null as never),
    checkIn: answer("checkIn", null as never),
    bookingSession: answer("bookingSession", { connected: false, email: null }),
    bookingConnect: answer("bookingConnect", { connected: true, email: sampleAccount.account }),
    bookingWeek: answer("bookingWeek", { weekStart: "2026-01-05", slots: [], permission: null, balanceCny: null }),
    bookingBook: answer("bookingBook", { done: true, message: "", outTradeNo: null, amountCny: null }),
    bookingPayStatus: answer("bookingPayStatus", { status: "", paid: false }),
    bookingReopenPay: answer("bookingReopenPay", null),
    bookingCancelOrder: answer("bookingCancelOrder", null),
    bookingMine: answer("bookingMine", []),
    bookingCancel: answer("bookingCancel", {
      done: true,
      message: "",
      needsConfirm: false,
      originalFeeCny: null,
      feeDeductionCny: null,
      refundAmountCny: null,
    }),
    bookingOpenSite: answer("bookingOpenSite", null),
    bookingOpenMeeting: answer("bookingOpenMeeting", null),
    getDownload: answer("getDownload", initialDownload),
    startDownload: answer("startDownload", null),
    pauseDownload: answer("pauseDownload", null),
    cancelDownload: answer("cancelDownload", null),
    revealDownload: answer("revealDownload", null),
    openDownload: answer("openDownload", null),
    onDownload: on("push-download"),
    onDiagnostics: on("push-diagnostics"),
    onStatus: on("push-status"),
    getRemoteConfig: answer("getRemoteConfig", defaultRemoteConfig),
    onRemoteConfig: on("remote-config"),
    onSessionEnded: on("session-ended"),
    onRemoteMessage: on("remote-message"),
    onRemoteRefresh: on("remote-refresh"),
    getUpdateState: answer("getUpdateState", initialUpdateState),
    checkUpdate: answer("checkUpdate", { ...initialUpdateState, status: "none" as const }),
    installUpdate: answer("installUpdate", null),
    onUpdate: on("update"),
    getProductUpdate: answer("getProductUpdate", null),
    startProdDownload: answer("startProdDownload", null),
    getProdDownload: answer("getProdDownload", idleProdDownload),
    pauseProdDownload: answer("pauseProdDownload", null),
    resumeProdDownload: answer("resumeProdDownload", null),
    cancelProdDownload: answer("cancelProdDownload", null),
    revealProdDownload: answer("revealProdDownload", false),
    onProdDownload: on("prod-download"),
  };

  const wrapped = Object.fromEntries(
    Object.entries(overrides).map(([name, fn]) => [
      name,
      (...args: unknown[]) => {
        calls.push({ method: name, args });
        return (fn as (...a: unknown[]) => unknown)(...args);
      },
    ]),
  );

  return {
    bridge: { ...base, ...wrapped } as AppBridge,
    emit: (event, payload = null) => listeners.get(event)?.forEach((cb) => cb(payload)),
    calls,
    called: (method) => calls.filter((c) => c.method === method).length,
    listenerCount: (event) => listeners.get(event)?.size ?? 0,
  };
}
