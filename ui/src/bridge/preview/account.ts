import type { AccountInfo, AppBridge } from "../types";
import { PREVIEW_LABEL, fail, ok, sampleAnnouncements, samplePoints } from "./data";
import { waiter, type Timers } from "./timers";

const EMAIL_SHAPE = /^[^\s@]+@[^\s@]+\.[^\s@]+$/;

type AccountCommands = Pick<
  AppBridge,
  | "getAppInfo"
  | "getAccount"
  | "getSession"
  | "login"
  | "logout"
  | "getDiagnostics"
  | "openUserData"
  | "getAnnouncements"
  | "markAnnouncementRead"
  | "markAllAnnouncementsRead"
  | "getPoints"
  | "checkIn"
>;

// The application, the signed-in account (none at first), its announcements and points.
export function accountCommands(timers: Timers): AccountCommands {
  const wait = waiter(timers);
  let account: AccountInfo | null = null;
  let points = samplePoints();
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
  };
}
