import type { ShellHost } from "../shell/host";
import type { CommandArgsParam, CommandName, EventName, EventPayload } from "./contract";
import { invokeCommand, subscribeEvent } from "./invoke";
import { AppUpdater } from "./update-store";
import type { AppBridge, BridgeResult, ProdDownloadState, Unsubscribe } from "./types";

export const UPDATE_CHECK_INTERVAL_MS = 21_600_000;

export const idleProdDownload: ProdDownloadState = {
  status: "idle",
  updateId: null,
  receivedBytes: 0,
  totalBytes: 0,
  bytesPerSecond: 0,
  fileName: null,
  filePath: null,
  error: null,
};

export const PROD_DOWNLOAD_UNSUPPORTED = "此版本通过内置更新器自动更新，无需手动下载更新包。";

export interface ShellBridgeOptions {
  setInterval?: (fn: () => void, ms: number) => unknown;
}

export type ShellBridge = AppBridge & { readonly updater: AppUpdater };

export function createShellBridge(host: ShellHost, opts: ShellBridgeOptions = {}): ShellBridge {
  const call = <C extends CommandName>(cmd: C, ...args: CommandArgsParam<C>) => invokeCommand(host, cmd, ...args);
  const on =
    <E extends EventName>(event: E) =>
    (cb: (payload: EventPayload<E>) => void): Unsubscribe =>
      subscribeEvent(host, event, cb);
  const ok = <T>(data: T): Promise<BridgeResult<T>> => Promise.resolve({ ok: true, data });

  const updater = new AppUpdater({
    invoke: call,
    subscribe: (event, cb) => subscribeEvent(host, event, cb),
  });
  const check = () => void updater.checkAppUpdate();
  (opts.setInterval ?? ((fn, ms) => window.setInterval(fn, ms)))(check, UPDATE_CHECK_INTERVAL_MS);
  subscribeEvent(host, "remote-update-check", check);

  return {
    updater,
    getAppInfo: () => call("app_info"),
    getAccount: () => call("get_account"),
    getSession: () => call("get_session"),
    login: (account, phone) => call("login", { account, phone }),
    logout: () => call("logout"),
    getStatus: () => call("get_status"),
    probe: () => call("probe"),
    startOptimize: () => call("start_optimize"),
    stopOptimize: () => call("stop_optimize"),
    launchGame: () => call("launch_game"),
    getDiagnostics: () => call("get_diagnostics"),
    openUserData: () => call("open_user_data"),
    getAnnouncements: () => call("get_announcements"),
    markAnnouncementRead: (id, updatedAt) => call("mark_announcement_read", { id, updatedAt }),
    markAllAnnouncementsRead: () => call("mark_all_announcements_read"),
    onAnnouncements: on("push-announcements"),
    getPoints: () => call("get_points"),
    checkIn: () => call("check_in"),
    bookingSession: () => call("booking_session"),
    bookingConnect: (phone) => call("booking_connect", { phone }),
    bookingWeek: () => call("booking_week"),
    bookingBook: (req) => call("booking_book", { req }),
    bookingPayStatus: (outTradeNo) => call("booking_pay_status", { outTradeNo }),
    bookingReopenPay: (outTradeNo) => call("booking_reopen_pay", { outTradeNo }),
    bookingCancelOrder: (outTradeNo) => call("booking_cancel_order", { outTradeNo }),
    bookingMine: () => call("booking_mine"),
    bookingCancel: (id, confirmRefund) => call("booking_cancel", { id, confirmRefund }),
    bookingOpenSite: (path) => call("booking_open_site", { path }),
    bookingOpenMeeting: (url) => call("booking_open_meeting", { url }),
    getDownload: () => call("get_download"),
    startDownload: () => call("start_download"),
    pauseDownload: () => call("pause_download"),
    cancelDownload: () => call("cancel_download"),
    revealDownload: () => call("reveal_download"),
    openDownload: () => call("open_download"),
    onDownload: on("push-download"),
    onDiagnostics: on("push-diagnostics"),
    onStatus: on("push-status"),
    getRemoteConfig: () => call("get_remote_config"),
    onRemoteConfig: on("remote-config"),
    onSessionEnded: on("session-ended"),
    onRemoteMessage: on("remote-message"),
    // The event carries a null payload; the callback takes none.
    onRemoteRefresh: (cb) => subscribeEvent(host, "remote-refresh", () => cb()),
    getUpdateState: () => ok(updater.store.get()),
    checkUpdate: async () => ({ ok: true, data: await updater.checkAppUpdate() }),
    installUpdate: async () => {
      await updater.installAppUpdate();
      return { ok: true, data: null };
    },
    onUpdate: (cb) => updater.store.subscribe(cb),
    getProductUpdate: () => ok(null),
    startProdDownload: () => Promise.resolve({ ok: false, error: PROD_DOWNLOAD_UNSUPPORTED }),
    getProdDownload: () => ok(idleProdDownload),
    pauseProdDownload: () => ok(null),
    resumeProdDownload: () => ok(null),
    cancelProdDownload: () => ok(null),
    revealProdDownload: () => ok(false),
    onProdDownload: () => () => undefined,
  };
}
