import type { AppBridge, Unsubscribe } from "../types";
import { previewFlags, previewRemoteConfig, ok } from "./data";
import type { Timers } from "./timers";

type ServiceEvents = Pick<
  AppBridge,
  | "getRemoteConfig"
  | "onRemoteConfig"
  | "onSessionEnded"
  | "onRemoteMessage"
  | "onRemoteRefresh"
  | "onAnnouncements"
  | "onDiagnostics"
>;

const none = (): Unsubscribe => () => undefined;

// The service's configuration from the URL flags, and its events: the session's end and a remote
// message each come once, a while after a listener subscribes, under their "demo-remote" flags.
export function serviceEvents(timers: Timers): ServiceEvents {
  const once =
    <T>(enabled: () => boolean, ms: number, payload: T) =>
    (cb: (v: T) => void): Unsubscribe => {
      if (!enabled()) return () => undefined;
      const h = timers.setTimeout(() => cb(payload), ms);
      return () => timers.clearTimeout(h);
    };
  return {
    getRemoteConfig: async () => ok(previewRemoteConfig()),
    onRemoteConfig: none,
    onSessionEnded: (cb) =>
      once(() => previewFlags().ended, 4000, {
        code: "blocked",
        message: "你的账户已被停用：账号存在共享使用，请联系为你开通服务的老师。",
      })(cb),
    onRemoteMessage: (cb) =>
      once(() => previewFlags().message, 3000, {
        id: 1,
        title: "老师提醒",
        body: "今晚 19:00 的课程改到 19:30 开始，请提前 5 分钟进入教室。",
      })(cb),
    onRemoteRefresh: none,
    onAnnouncements: none,
    onDiagnostics: none,
  };
}
