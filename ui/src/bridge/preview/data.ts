import { defaultRemoteConfig } from "../constants";
import type { AnnouncementItem, BookingSlot, BookingWeek, BridgeResult, MyBooking, PointsInfo, RemoteConfig } from "../types";

// The preview's sample data and the URL flags that switch on its demonstrations.

export const IDLE_MESSAGE = "尚未启动优化";
export const PREVIEW_LABEL = "浏览器预览";
export const PREVIEW_INSTALLER_TOTAL = 866_494_212;
export const PREVIEW_INSTALLER_SPEED = 57_766_281;

export const ok = <T>(data: T): BridgeResult<T> => ({ ok: true, data });
export const fail = <T>(error: string): BridgeResult<T> => ({ ok: false, error });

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

export function previewRemoteConfig(): RemoteConfig {
  const flags = previewFlags();
  return {
    features: { ...defaultRemoteConfig.features, booking: !flags.nobooking },
    maintenance: flags.maint ? { enabled: true, message: "今晚 22:00–23:00 服务器维护，期间一键优化和签到暂停使用。" } : { ...defaultRemoteConfig.maintenance },
    disclaimer: defaultRemoteConfig.disclaimer,
  };
}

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

export const sampleWeek = (): BookingWeek => ({
  weekStart: mondayOfThisWeek(new Date()),
  slots: sampleSlots(),
  permission: { canBook: true, windowOpen: true, windowLabel: "每周日 08:00-23:00", weekCount: 1, weekLimit: 3 },
  balanceCny: 120,
});

export const sampleBookings = (): MyBooking[] => [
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
];

export const sampleAnnouncements = (): AnnouncementItem[] => [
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

export const samplePoints = (): PointsInfo => ({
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

export const PREVIEW_NOTES =
  "## 新功能\n\n- 设置里可以调整界面大小\n- 公告支持表格\n\n## 修复\n\n- 修复了下载暂停后进度显示不准确的问题";
