import { describe, expect, it, vi } from "vitest";
import { errorText, subscribeEvent } from "../invoke";
import { createShellBridge, PROD_DOWNLOAD_UNSUPPORTED, UPDATE_CHECK_INTERVAL_MS } from "../shell-bridge";
import type { AppBridge } from "../types";
import { createFakeShell, flush } from "./fake-shell";

function setup() {
  const fake = createFakeShell();
  const timers: { fn: () => void; ms: number }[] = [];
  const bridge = createShellBridge(fake.host, { setInterval: (fn, ms) => timers.push({ fn, ms }) });
  return { fake, bridge, timers };
}

describe("ShellBridge commands", () => {
  const req = { slotId: 7, childName: "a", childAccount: "b", contactPhone: "c", method: "free" };
  const cases: [string, (b: AppBridge) => Promise<unknown>, string, Record<string, unknown>][] = [
    ["getAppInfo", (b) => b.getAppInfo(), "app_info", {}],
    ["login", (b) => b.login(" a@b.c ", "138"), "login", { account: " a@b.c ", phone: "138" }],
    ["markAnnouncementRead", (b) => b.markAnnouncementRead(3, "t"), "mark_announcement_read", { id: 3, updatedAt: "t" }],
    ["bookingConnect", (b) => b.bookingConnect("139"), "booking_connect", { phone: "139" }],
    ["bookingBook", (b) => b.bookingBook(req), "booking_book", { req }],
    ["bookingPayStatus", (b) => b.bookingPayStatus("T1"), "booking_pay_status", { outTradeNo: "T1" }],
    ["bookingCancel", (b) => b.bookingCancel(9, true), "booking_cancel", { id: 9, confirmRefund: true }],
    ["bookingOpenSite", (b) => b.bookingOpenSite("/me"), "booking_open_site", { path: "/me" }],
    ["bookingOpenMeeting", (b) => b.bookingOpenMeeting("https://m"), "booking_open_meeting", { url: "https://m" }],
    ["startDownload", (b) => b.startDownload(), "start_download", {}],
    ["getRemoteConfig", (b) => b.getRemoteConfig(), "get_remote_config", {}],
  ];
  it.each(cases)("%s invokes its command with its arguments", async (_n, run, cmd, args) => {
    const { fake, bridge } = setup();
    fake.answer(cmd, { ok: true, data: { answer: cmd } });
    await expect(run(bridge)).resolves.toEqual({ ok: true, data: { answer: cmd } });
    expect(fake.calls.filter((c) => c.cmd === cmd)).toEqual([{ cmd, args }]);
  });

  it("a rejection becomes a not-ok result and never throws", async () => {
    const { fake, bridge } = setup();
    fake.answer("logout", { ok: false, error: "退出失败" });
    await expect(bridge.logout()).resolves.toEqual({ ok: false, error: "退出失败" });
    fake.answer("get_status", () => {
      throw new Error("sync failure");
    });
    await expect(bridge.getStatus()).resolves.toEqual({ ok: false, error: "sync failure" });
  });

  it.each([
    ["a text", "文字", "文字"],
    ["an error", new Error("boom"), "boom"],
    ["an object", { code: 1 }, '{"code":1}'],
    ["a number", 42, "42"],
    ["undefined", undefined, "undefined"],
  ])("error text of %s", (_n, reason, text) => {
    expect(errorText(reason)).toBe(text);
  });

  it("the update family outside the backend", async () => {
    const { fake, bridge } = setup();
    expect(await bridge.getProductUpdate()).toEqual({ ok: true, data: null });
    expect(await bridge.startProdDownload("u1")).toEqual({ ok: false, error: PROD_DOWNLOAD_UNSUPPORTED });
    expect(await bridge.revealProdDownload()).toEqual({ ok: true, data: false });
    expect((await bridge.getProdDownload()).ok && (await bridge.getProdDownload())).toMatchObject({
      data: { status: "idle", receivedBytes: 0, updateId: null },
    });
    expect(fake.calls.filter((c) => !c.cmd.startsWith("plugin:event"))).toEqual([]);
  });
});

describe("ShellBridge events", () => {
  it("delivers the payload alone and removes the listener on unsubscribe", async () => {
    const { fake, bridge } = setup();
    const seen: unknown[] = [];
    const off = bridge.onStatus((s) => seen.push(s));
    await flush();
    fake.emit("push-status", { state: "active" });
    off();
    await flush();
    fake.emit("push-status", { state: "idle" });
    expect(seen).toEqual([{ state: "active" }]);
    expect(fake.listenerCount("push-status")).toBe(0);
  });

  it("an unsubscribe before the registration completes removes it once it does", async () => {
    const fake = createFakeShell({ holdListen: true });
    const seen: unknown[] = [];
    const off = subscribeEvent(fake.host, "push-download", (p) => seen.push(p));
    off();
    fake.completeRegistrations();
    await flush();
    fake.emit("push-download", { status: "done" });
    expect(seen).toEqual([]);
    expect(fake.listenerCount("push-download")).toBe(0);
    expect(fake.unlistened).toHaveLength(1);
  });

  it("remote-refresh calls back without an argument", async () => {
    const { fake, bridge } = setup();
    const cb = vi.fn();
    bridge.onRemoteRefresh(cb);
    await flush();
    fake.emit("remote-refresh", null);
    expect(cb).toHaveBeenCalledTimes(1);
    expect(cb.mock.calls[0]).toEqual([]);
  });

  it("one 6-hour timer and one remote-update-check subscription per bridge, both checking", async () => {
    const { fake, bridge, timers } = setup();
    await flush();
    expect(timers.map((t) => t.ms)).toEqual([UPDATE_CHECK_INTERVAL_MS]);
    expect(fake.listenerCount("remote-update-check")).toBe(1);
    fake.answer("app_update_check", { ok: true, data: { version: "2.1.0", notes: null, force: false } });
    fake.emit("remote-update-check", null);
    await flush();
    expect((await bridge.getUpdateState()).ok && (await bridge.getUpdateState())).toMatchObject({
      data: { status: "available", version: "2.1.0" },
    });
    timers[0].fn();
    await flush();
    expect(fake.calls.filter((c) => c.cmd === "app_update_check")).toHaveLength(2);
  });

  it("a failed registration is left to the page's unhandled-rejection handler", async () => {
    const fake = createFakeShell();
    fake.host.listen = () => Promise.reject("Command plugin:event|listen not allowed by ACL");
    const seen: unknown[] = [];
    const onUnhandled = (reason: unknown) => seen.push(reason);
    process.on("unhandledRejection", onUnhandled);
    try {
      subscribeEvent(fake.host, "push-status", () => undefined);
      await new Promise((r) => setTimeout(r, 10));
    } finally {
      process.off("unhandledRejection", onUnhandled);
    }
    expect(seen).toEqual(["Command plugin:event|listen not allowed by ACL"]);
  });
});
