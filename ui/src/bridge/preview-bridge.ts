import { defaultRemoteConfig, initialDownload } from "./constants";
import { idleProdDownload } from "./shell-bridge";
import { initialUpdateState } from "./update-store";
import type {
  AccountInfo,
  AnnouncementItem,
  AppBridge,
  BookingSlot,
  BridgeResult,
  DownloadState,
  NetworkSample,
  OptimizeStatus,
  PointsInfo,
  RemoteConfig,
  UpdateState,
  Unsubscribe,
} from "./types";

// Sample data and simulated timings for the page opened in an ordinary browser.

const IDLE_MESSAGE = "尚未启动优化";
const PREVIEW_LABEL = "浏览器预览";
export const PREVIEW_INSTALLER_TOTAL = 866_494_212;
const PREVIEW_INSTALLER_SPEED = 57_766_281;

export function previewFlags(search: string = typeof location === "undefined" ? "" : location.search) {
  const params = new URLSearchParams(search);
  const update = params.get("demo-update");
  const remote = (params.get("demo-remote") ?? "")
    .split(",")
    .map((s) => s.trim())
    .filter((s) => s.length > 0);
  return {
    update: update !== null,
    forceUpdate: update === "force",
    nobooking: remote.includes("nobooking"),
    maint: remote.includes("maint"),
    ended: remote.includes("ended"),
    message: remote.includes("message"),
  };
}

const EMAIL_SHAPE = /^[^\s@]+@[^\s@]+\.[^\s@]+$/;

function mondayOfThisWeek(now: Date): string {
  const d = new Date(now.getFullYear(), now.getMonth(), now.getDate());
  const back = (d.getDay() + 6) % 7;
  d.setDate(d.getDate() - back);
  const mm = String(d.getMonth() + 1).padStart(2, "0");
  const dd = String(d.getDate()).padStart(2, "0");
  return `${d.getFullYear()}-${mm}-${dd}`;
}

function slot(
  id: number,
  dayOfWeek: number,
  startTime: string,
  endTime: string,
  tier: string | null,
  tierLabel: string,
  feeCny: number | null,
  capacity: number,
  booked: number,
  mine = false,
): BookingSlot {
  return { id, dayOfWeek, startTime, endTime, title: tierLabel, tier, tierLabel, feeCny, capacity, booked, mine };
}

function sampleSlots(): BookingSlot[] {
  return [
    slot(101, 1, "19:00", "19:50", "beginner", "引导开口场", 30, 6, 2),
    slot(102, 2, "19:00", "19:50", "immersion", "全英文沉浸场", 59, 6, 5),
    slot(103, 3, "18:30", "19:20", "native", "外教带玩", 39, 8, 3, true),
    slot(104, 3, "20:00", "20:50", "native_free", "免费外教带玩", null, 10, 10),
    slot(105, 4, "19:30", "20:20", "captain", "英文互动小队长", null, 6, 1),
    slot(106, 5, "19:00", "19:50", "native_1v3", "1对3 外教带玩", 49, 3, 0),
    slot(107, 6, "10:00", "10:50", "native_1v1", "1对1外教", 59, 1, 0),
    slot(108, 6, "15:00", "15:50", null, "社区联机", null, 20, 7),
    slot(109, 7, "16:00", "16:50", "custom_1v1", "定制1对1课程", 79, 1, 0),
  ];
}

const sampleAnnouncements = (): AnnouncementItem[] => [
  {
    id: 2,
    title: "服务器维护通知",
    body:
      "## 维护时间\n\n" +
      "今晚 22:00–23:00 服务器维护，期间一键优化和签到暂停使用。" +
      "\n\n- 维护期间一键优化暂停\n- 签到顺延，不影响连续天数\n\n详情见 [帮助中心](https://example.com/help)。",
    format: "markdown",
    level: "critical",
    updatedAt: "2026-01-05T10:00:00.000Z",
    read: false,
  },
  {
    id: 1,
    title: "欢迎使用青屿知学",
    body: "<p>登录后即可一键优化、签到领积分、预约在线课程。</p><p>有问题请联系为你开通服务的老师。</p>",
    format: "html",
    level: "info",
    updatedAt: "2026-01-01T08:00:00.000Z",
    read: true,
  },
];

const samplePoints = (): PointsInfo => ({
  totalPoints: 12.5,
  availablePoints: 10,
  usedPoints: 2.5,
  checkedInToday: false,
  todayPoints: 0.5,
  isWeekend: false,
  streakDays: 3,
  checkInCount: 12,
  rewards: [
    { id: 1, title: "外教体验课一节", pointsRequired: 30, stock: 5, category: "lesson" },
    { id: 2, title: "定制徽章", pointsRequired: 8, stock: 20, category: "gift" },
  ],
});

const PREVIEW_NOTES =
  "## 新功能\n\n- 设置里可以调整界面大小\n- 公告支持表格\n\n## 修复\n\n- 修复了下载暂停后进度显示不准确的问题";

const ok = <T>(data: T): BridgeResult<T> => ({ ok: true, data });
const fail = <T>(error: string): BridgeResult<T> => ({ ok: false, error });

type Timers = {
  setTimeout: (fn: () => void, ms: number) => unknown;
  clearTimeout: (h: unknown) => void;
  setInterval: (fn: () => void, ms: number) => unknown;
  clearInterval: (h: unknown) => void;
};

const browserTimers: Timers = {
  setTimeout: (fn, ms) => window.setTimeout(fn, ms),
  clearTimeout: (h) => window.clearTimeout(h as number),
  setInterval: (fn, ms) => window.setInterval(fn, ms),
  clearInterval: (h) => window.clearInterval(h as number),
};

export function createPreviewBridge(timers: Timers = browserTimers): AppBridge {
  console.warn(
    "[OVIX] 未检测到宿主进程，正在使用浏览器预览桥接：界面可以正常操作，但所有数据都是示例数据，不反映真实网络。",
  );
  const wait = (ms: number) => new Promise<void>((resolve) => timers.setTimeout(resolve, ms));
  const nowIso = () => new Date().toISOString();

  const sample: NetworkSample = {
    at: nowIso(),
    latencyMs: 148,
    lossPct: 6.2,
    jitterMs: 31,
    target: "203.0.113.10:443",
    attempts: 6,
    succeeded: 5,
  };
  let status: OptimizeStatus = {
    state: "idle",
    since: null,
    stoppedAt: null,
    sessionId: null,
    message: IDLE_MESSAGE,
    sample: { ...sample },
    realOptimization: false,
    adapterId: "browser-preview",
  };
  let account: AccountInfo | null = null;
  let points = samplePoints();
  let download: DownloadState = { ...initialDownload };
  let update: UpdateState = initialUpdateState;
  let downloadTimer: unknown = null;
  let installTimer: unknown = null;

  const statusSubs = new Set<(s: OptimizeStatus) => void>();
  const downloadSubs = new Set<(d: DownloadState) => void>();
  const updateSubs = new Set<(u: UpdateState) => void>();
  const subscribe =
    <T>(set: Set<(v: T) => void>) =>
    (cb: (v: T) => void): Unsubscribe => {
      const entry = (v: T) => cb(v);
      set.add(entry);
      return () => {
        set.delete(entry);
      };
    };

  const setStatus = (patch: Partial<OptimizeStatus>) => {
    status = { ...status, ...patch, sample: { ...sample } };
    for (const cb of [...statusSubs]) cb(status);
  };
  const setDownload = (patch: Partial<DownloadState>) => {
    download = { ...download, ...patch };
    for (const cb of [...downloadSubs]) cb(download);
  };
  const setUpdate = (patch: Partial<UpdateState>) => {
    update = { ...update, ...patch };
    for (const cb of [...updateSubs]) cb(update);
  };
  const stopDownloadSim = () => {
    if (downloadTimer !== null) timers.clearInterval(downloadTimer);
    downloadTimer = null;
  };

  const remoteConfig = (): RemoteConfig => {
    const flags = previewFlags();
    return {
      features: { ...defaultRemoteConfig.features, booking: !flags.nobooking },
      maintenance: flags.maint ? { enabled: true, message: "今晚 22:00–23:00 服务器维护，期间一键优化和签到暂停使用。" } : { ...defaultRemoteConfig.maintenance },
      disclaimer: defaultRemoteConfig.disclaimer,
    };
  };

  const once =
    <T>(enabled: () => boolean, ms: number, payload: T) =>
    (cb: (v: T) => void): Unsubscribe => {
      if (!enabled()) return () => undefined;
      const h = timers.setTimeout(() => cb(payload), ms);
      return () => timers.clearTimeout(h);
    };
  const none = (): Unsubscribe => () => undefined;

  return {
    getAppInfo: async () => ok({ version: "2.0.0", platform: "darwin", arch: "arm64", deviceId: "preview" }),
    getAccount: async () => ok(account),
    getSession: async () => ok({ loggedIn: account !== null, account, apiBase: PREVIEW_LABEL }),
    login: async (acct, phone) => {
      await wait(600);
      const digits = phone.replace(/\D/g, "");
      if (!EMAIL_SHAPE.test(acct) || digits.length < 11) {
        return ok({ ok: false, reason: "账户与手机号不匹配，请确认后重试。", account: null });
      }
      account = {
        account: acct,
        phoneMasked: `${digits.slice(0, 3)}****${digits.slice(-4)}`,
        entitlementUntil: null,
        benefitNote: null,
      };
      return ok({ ok: true, reason: null, account });
    },
    logout: async () => {
      account = null;
      return ok({ loggedIn: false, account: null, apiBase: PREVIEW_LABEL });
    },
    getStatus: async () => ok(status),
    probe: async () => {
      setStatus({ state: "probing", message: "正在检测网络质量…" });
      await wait(700);
      sample.at = nowIso();
      if (status.state === "probing") setStatus({ state: "idle", message: IDLE_MESSAGE });
      else setStatus({});
      return ok({ ...sample });
    },
    startOptimize: async () => {
      setStatus({ state: "starting", message: "正在建立优化链路…" });
      await wait(900);
      setStatus({ state: "active", since: nowIso(), sessionId: "preview-session", message: "优化已启动（浏览器预览，未接入真实优化）" });
      return ok(status);
    },
    stopOptimize: async () => {
      setStatus({ state: "stopping", message: "正在停止优化…" });
      await wait(300);
      setStatus({ state: "idle", since: null, stoppedAt: nowIso(), sessionId: null, message: IDLE_MESSAGE });
      return ok(status);
    },
    launchGame: async () => ok({ ok: false, reason: "浏览器预览模式无法启动游戏" }),
    getDiagnostics: async () =>
      ok({
        gameInstalled: false,
        gamePath: null,
        apiBase: "浏览器预览（未连服务端）",
        userDataPath: "浏览器预览无本地目录",
        adapterId: "browser-preview",
        realOptimization: false,
      }),
    openUserData: async () => fail("浏览器预览模式无法打开本地目录"),
    getAnnouncements: async () => ok(sampleAnnouncements()),
    markAnnouncementRead: async () => ok(null),
    markAllAnnouncementsRead: async () => ok(null),
    onAnnouncements: none,
    getPoints: async () => ok(points),
    checkIn: async () => {
      await wait(400);
      const awarded = 0.5;
      points = {
        ...points,
        checkedInToday: true,
        todayPoints: awarded,
        totalPoints: points.totalPoints + awarded,
        availablePoints: points.availablePoints + awarded,
        streakDays: points.streakDays + 1,
        checkInCount: points.checkInCount + 1,
      };
      return ok({ ...points, awarded, already: false });
    },
    bookingSession: async () => ok({ connected: true, email: "student@example.com" }),
    bookingConnect: async () => {
      await wait(500);
      return ok({ connected: true, email: "student@example.com" });
    },
    bookingWeek: async () => {
      await wait(300);
      return ok({
        weekStart: mondayOfThisWeek(new Date()),
        slots: sampleSlots(),
        permission: { canBook: true, windowOpen: true, windowLabel: "每周日 08:00-23:00", weekCount: 1, weekLimit: 3 },
        balanceCny: 120,
      });
    },
    bookingBook: async (req) => {
      await wait(500);
      if (req.method === "alipay" || req.method === "wxpay") {
        return ok({ done: false, message: "已打开支付页面（预览）", outTradeNo: "PREVIEW202601010001", amountCny: 49 });
      }
      return ok({ done: true, message: "预约完成（预览，未真正提交）", outTradeNo: null, amountCny: null });
    },
    bookingPayStatus: async () => ok({ status: "pending", paid: false }),
    bookingReopenPay: async () => ok(null),
    bookingCancelOrder: async () => ok(null),
    bookingMine: async () =>
      ok([
        {
          id: 9001,
          weekStart: mondayOfThisWeek(new Date()),
          dayOfWeek: 3,
          startTime: "18:30",
          endTime: "19:20",
          title: "外教带玩",
          tierLabel: "外教带玩",
          feeCny: 30,
          childName: "小雨",
          meetingUrl: "",
          channelPassword: "",
        },
      ]),
    bookingCancel: async () =>
      ok({
        done: false,
        message: "付费预约取消需确认退款规则",
        needsConfirm: true,
        originalFeeCny: 30,
        feeDeductionCny: 0.18,
        refundAmountCny: 29.82,
      }),
    bookingOpenSite: async () => ok(null),
    bookingOpenMeeting: async () => ok(null),
    getDownload: async () => ok(download),
    startDownload: async () => {
      if (downloadTimer !== null) return ok(null);
      const total = PREVIEW_INSTALLER_TOTAL;
      const tick = total / 60;
      setDownload({
        status: "downloading",
        fileName: "Minecraft_Education_Preview.dmg",
        totalBytes: total,
        error: null,
      });
      downloadTimer = timers.setInterval(() => {
        const received = Math.min(total, download.receivedBytes + tick);
        if (received >= total) {
          stopDownloadSim();
          setDownload({
            status: "done",
            receivedBytes: total,
            bytesPerSecond: 0,
            etaSeconds: null,
            filePath: "（浏览器预览无真实文件）",
          });
          return;
        }
        setDownload({
          receivedBytes: Math.round(received),
          bytesPerSecond: PREVIEW_INSTALLER_SPEED,
          etaSeconds: Math.round((total - received) / (tick * 4)),
        });
      }, 250);
      return ok(null);
    },
    pauseDownload: async () => {
      stopDownloadSim();
      setDownload({ status: "paused", bytesPerSecond: 0, etaSeconds: null });
      return ok(null);
    },
    cancelDownload: async () => {
      stopDownloadSim();
      setDownload({ status: "idle", receivedBytes: 0, bytesPerSecond: 0, etaSeconds: null, error: null });
      return ok(null);
    },
    revealDownload: async () => fail("浏览器预览模式无法打开 Finder"),
    openDownload: async () => fail("浏览器预览模式无法打开安装包"),
    onDownload: subscribe(downloadSubs),
    onDiagnostics: none,
    onStatus: subscribe(statusSubs),
    getRemoteConfig: async () => ok(remoteConfig()),
    onRemoteConfig: none,
    onSessionEnded: (cb) => once(() => previewFlags().ended, 4000, { code: "blocked", message: "你的账户已被停用：账号存在共享使用，请联系为你开通服务的老师。" })(cb),
    onRemoteMessage: (cb) =>
      once(() => previewFlags().message, 3000, { id: 1, title: "老师提醒", body: "今晚 19:00 的课程改到 19:30 开始，请提前 5 分钟进入教室。" })(cb),
    onRemoteRefresh: none,
    getUpdateState: async () => ok(update),
    checkUpdate: async () => {
      const flags = previewFlags();
      if (!flags.update) setUpdate({ status: "none", version: null });
      else if (update.status === "idle" || update.status === "none") {
        setUpdate({ status: "available", version: "2.1.0", notes: PREVIEW_NOTES, force: flags.forceUpdate });
      }
      return ok(update);
    },
    installUpdate: async () => {
      if (installTimer !== null) return ok(null);
      setUpdate({ status: "downloading", percent: 0, error: null });
      installTimer = timers.setInterval(() => {
        const percent = Math.min(100, (update.percent ?? 0) + 7);
        if (percent < 100) setUpdate({ status: "downloading", percent });
        else {
          timers.clearInterval(installTimer);
          setUpdate({ status: "installing", percent: 100 });
        }
      }, 180);
      return ok(null);
    },
    onUpdate: subscribe(updateSubs),
    getProductUpdate: async () => ok(null),
    startProdDownload: async () => fail("浏览器预览模式无法下载更新包"),
    getProdDownload: async () => ok(idleProdDownload),
    pauseProdDownload: async () => ok(null),
    resumeProdDownload: async () => ok(null),
    cancelProdDownload: async () => ok(null),
    revealProdDownload: async () => ok(false),
    onProdDownload: none,
  };
}
