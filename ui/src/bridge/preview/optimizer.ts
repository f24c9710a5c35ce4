import type { AppBridge, NetworkSample, OptimizeStatus } from "../types";
import { IDLE_MESSAGE, ok } from "./data";
import { held } from "./held";
import { nowIso, waiter, type Timers } from "./timers";

type OptimizerCommands = Pick<AppBridge, "getStatus" | "probe" | "startOptimize" | "stopOptimize" | "launchGame" | "onStatus">;

// The optimizer with simulated timings and a sample measurement; every status change carries the
// current sample and reaches the "push-status" listeners.
export function optimizerCommands(timers: Timers): OptimizerCommands {
  const wait = waiter(timers);
  const sample: NetworkSample = {
    at: nowIso(),
    latencyMs: 148,
    lossPct: 6.2,
    jitterMs: 31,
    target: "203.0.113.10:443",
    attempts: 6,
    succeeded: 5,
  };
  const status = held<OptimizeStatus>({
    state: "idle",
    since: null,
    stoppedAt: null,
    sessionId: null,
    message: IDLE_MESSAGE,
    sample: { ...sample },
    realOptimization: false,
    adapterId: "browser-preview",
  });
  const setStatus = (patch: Partial<OptimizeStatus>) => status.set({ ...patch, sample: { ...sample } });

  return {
    getStatus: async () => ok(status.get()),
    probe: async () => {
      setStatus({ state: "probing", message: "正在检测网络质量…" });
      await wait(700);
      sample.at = nowIso();
      if (status.get().state === "probing") setStatus({ state: "idle", message: IDLE_MESSAGE });
      else setStatus({});
      return ok({ ...sample });
    },
    startOptimize: async () => {
      setStatus({ state: "starting", message: "正在建立优化链路…" });
      await wait(900);
      setStatus({
        state: "active",
        since: nowIso(),
        sessionId: "preview-session",
        message: "优化已启动（浏览器预览，未接入真实优化）",
      });
      return ok(status.get());
    },
    stopOptimize: async () => {
      setStatus({ state: "stopping", message: "正在停止优化…" });
      await wait(300);
      setStatus({ state: "idle", since: null, stoppedAt: nowIso(), sessionId: null, message: IDLE_MESSAGE });
      return ok(status.get());
    },
    launchGame: async () => ok({ ok: false, reason: "浏览器预览模式无法启动游戏" }),
    onStatus: status.subscribe,
  };
}
