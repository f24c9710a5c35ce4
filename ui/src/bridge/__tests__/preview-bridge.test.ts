import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createPreviewBridge, PREVIEW_INSTALLER_TOTAL, previewFlags } from "../preview-bridge";
import type { DownloadState } from "../types";

beforeEach(() => {
  vi.useFakeTimers();
  vi.spyOn(console, "warn").mockImplementation(() => undefined);
});
afterEach(() => {
  vi.useRealTimers();
  window.history.replaceState(null, "", "/");
});

describe("preview flags", () => {
  it.each([
    ["", { update: false, forceUpdate: false, nobooking: false, maint: false, ended: false, message: false }],
    ["?demo-update", { update: true, forceUpdate: false }],
    ["?demo-update=force", { update: true, forceUpdate: true }],
    ["?demo-remote=maint,,nobooking", { maint: true, nobooking: true, ended: false }],
    ["?demo-remote=ended,message", { ended: true, message: true, maint: false }],
  ])("%s", (search, expected) => {
    expect(previewFlags(search)).toMatchObject(expected);
  });
});

describe("PreviewBridge", () => {
  it.each([
    ["a@b.cn", "13800138000", true],
    ["a@b.cn", "+86 138-0013-8000", true],
    ["a@b.cn", "1380013800", false],
    ["a b@c.cn", "13800138000", false],
    ["ab.cn", "13800138000", false],
    ["a@bcn", "13800138000", false],
  ])("login %s / %s accepted: %s", async (account, phone, accepted) => {
    const bridge = createPreviewBridge();
    const pending = bridge.login(account, phone);
    await vi.advanceTimersByTimeAsync(600);
    const r = await pending;
    expect(r.ok && r.data.ok).toBe(accepted);
    if (r.ok && accepted) expect(r.data.account?.phoneMasked).toMatch(/^\d{3}\*{4}\d{4}$/);
    if (r.ok && !accepted) expect(r.data.reason).toBe("账户与手机号不匹配，请确认后重试。");
  });

  it("simulates the installer download to done", async () => {
    const bridge = createPreviewBridge();
    const seen: DownloadState[] = [];
    bridge.onDownload((d) => seen.push(d));
    await bridge.startDownload();
    await bridge.startDownload();
    await vi.advanceTimersByTimeAsync(250);
    expect(seen[seen.length - 1]).toMatchObject({ status: "downloading", bytesPerSecond: 57_766_281, etaSeconds: 15 });
    await vi.advanceTimersByTimeAsync(250 * 60);
    expect(seen[seen.length - 1]).toMatchObject({ status: "done", receivedBytes: PREVIEW_INSTALLER_TOTAL });
  });

  it("the remote message arrives once under its flag and the unsubscribe cancels it", async () => {
    window.history.replaceState(null, "", "/?demo-remote=message");
    const bridge = createPreviewBridge();
    const cb = vi.fn();
    const off = bridge.onRemoteMessage(cb);
    const cancelled = vi.fn();
    bridge.onRemoteMessage(cancelled)();
    await vi.advanceTimersByTimeAsync(3000);
    off();
    await vi.advanceTimersByTimeAsync(10_000);
    expect(cb).toHaveBeenCalledTimes(1);
    expect(cb.mock.calls[0][0]).toMatchObject({ id: 1, title: "老师提醒" });
    expect(cancelled).not.toHaveBeenCalled();
  });

  it("offers an update only under its flag and runs the install to installing", async () => {
    const plain = createPreviewBridge();
    expect(await plain.checkUpdate()).toMatchObject({ data: { status: "none", version: null } });
    window.history.replaceState(null, "", "/?demo-update=force");
    const bridge = createPreviewBridge();
    expect(await bridge.checkUpdate()).toMatchObject({ data: { status: "available", version: "2.1.0", force: true } });
    await bridge.installUpdate();
    await vi.advanceTimersByTimeAsync(180 * 15);
    expect(await bridge.getUpdateState()).toMatchObject({ data: { status: "installing", percent: 100 } });
  });
});
