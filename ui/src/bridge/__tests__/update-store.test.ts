import { describe, expect, it } from "vitest";
import { AppUpdater, progressPercent, type UpdateBackend } from "../update-store";
import type { BridgeResult, UpdateState } from "../types";

function setup() {
  const invoked: string[] = [];
  const results = new Map<string, BridgeResult<unknown> | Promise<BridgeResult<unknown>>>();
  const subs = new Map<string, (p: unknown) => void>();
  const backend: UpdateBackend = {
    invoke: <T>(cmd: string, ..._args: unknown[]) => {
      invoked.push(cmd);
      return Promise.resolve((results.get(cmd) ?? { ok: true, data: null }) as BridgeResult<T>);
    },
    subscribe: <T>(event: string, cb: (p: T) => void) => {
      subs.set(event, cb as (p: unknown) => void);
      return () => subs.delete(event);
    },
  };
  const updater = new AppUpdater(backend);
  const seen: UpdateState[] = [];
  updater.store.subscribe((s) => seen.push(s));
  return { updater, invoked, results, subs, seen };
}

const offer = { version: "2.1.0", notes: "## 新", force: true };

describe("checkAppUpdate", () => {
  it.each<[string, BridgeResult<unknown>, Partial<UpdateState>]>([
    ["an offer", { ok: true, data: offer }, { status: "available", version: "2.1.0", notes: "## 新", force: true, percent: null }],
    ["no update", { ok: true, data: null }, { status: "none", version: null, notes: null, force: false }],
    ["a failure", { ok: false, error: "连不上更新服务器，请检查网络后重试。" }, { status: "error", version: null, force: false, error: "连不上更新服务器，请检查网络后重试。" }],
  ])("answered with %s", async (_n, result, expected) => {
    const { updater, results, seen } = setup();
    results.set("app_update_check", result);
    const state = await updater.checkAppUpdate();
    expect(state).toMatchObject(expected);
    expect(seen[0]).toMatchObject({ status: "checking", error: null });
  });

  it("does not start a second check while one runs", async () => {
    const { updater, invoked, results } = setup();
    let release!: (r: BridgeResult<unknown>) => void;
    results.set("app_update_check", new Promise((r) => (release = r)) as never);
    const first = updater.checkAppUpdate();
    const second = await updater.checkAppUpdate();
    expect(second.status).toBe("checking");
    release({ ok: true, data: null });
    await first;
    expect(invoked).toEqual(["app_update_check"]);
  });

  it("a failed check clears the version, so install does nothing", async () => {
    const { updater, invoked, results } = setup();
    results.set("app_update_check", { ok: true, data: offer });
    await updater.checkAppUpdate();
    results.set("app_update_check", { ok: false, error: "x" });
    await updater.checkAppUpdate();
    await updater.installAppUpdate();
    expect(invoked).not.toContain("app_update_install");
  });
});

describe("installAppUpdate", () => {
  it.each([
    [{ phase: "downloading", downloaded: 50, total: 200 }, 25],
    [{ phase: "downloading", downloaded: 1, total: 3 }, 33],
    [{ phase: "downloading", downloaded: 500, total: 200 }, 100],
    [{ phase: "downloading", downloaded: 5, total: null }, null],
    [{ phase: "downloading", downloaded: 5, total: 0 }, null],
  ])("progress %j gives %s", (p, pct) => {
    expect(progressPercent(p)).toBe(pct);
  });

  it("follows progress into installing; a failure keeps the offer for a retry", async () => {
    const { updater, invoked, results, subs } = setup();
    results.set("app_update_check", { ok: true, data: offer });
    await updater.checkAppUpdate();
    let fail!: (r: BridgeResult<unknown>) => void;
    results.set("app_update_install", new Promise((r) => (fail = r)) as never);
    const install = updater.installAppUpdate();
    expect(updater.store.get()).toMatchObject({ status: "downloading", percent: 0, error: null });
    // A second install while one runs does nothing.
    await updater.installAppUpdate();
    subs.get("app-update-progress")!({ phase: "downloading", downloaded: 3, total: 4 });
    expect(updater.store.get()).toMatchObject({ status: "downloading", percent: 75 });
    subs.get("app-update-progress")!({ phase: "installing", downloaded: 0, total: null });
    expect(updater.store.get()).toMatchObject({ status: "installing", percent: 100 });
    fail({ ok: false, error: "更新包校验未通过，已停止安装。请稍后重试或联系老师。" });
    await install;
    expect(updater.store.get()).toMatchObject({ status: "error", version: "2.1.0", force: true, notes: "## 新" });
    results.set("app_update_install", { ok: false, error: "again" });
    await updater.installAppUpdate();
    expect(invoked.filter((c) => c === "app_update_install")).toHaveLength(2);
    expect(updater.store.get().error).toBe("again");
  });

  it("does nothing without an offer", async () => {
    const { updater, invoked } = setup();
    await updater.installAppUpdate();
    expect(invoked).toEqual([]);
    expect(updater.store.get().status).toBe("idle");
  });
});
