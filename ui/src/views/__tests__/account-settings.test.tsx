import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { initialStatus } from "../../app/state/use-optimizer";
import { initialUpdateState } from "../../bridge/update-store";
import type { Diagnostics, NetworkSample, UpdateState } from "../../bridge/types";
import { sampleAccount } from "../../test/fake-bridge";
import { SCALE_KEY } from "../../scale";
import { AboutDialog } from "../AboutDialog";
import { AccountPage } from "../AccountPage";
import type { SettingsPageProps } from "../props";
import { historyBarWidth, SettingsPage } from "../SettingsPage";

// Rendering the whole frame under jsdom is slow on a busy machine.
vi.setConfig({ testTimeout: 20_000 });

afterEach(cleanup);
beforeEach(() => localStorage.clear());

const row = (label: string) => {
  const key = screen.getAllByText(label, { selector: ".kv__key" })[0];
  return key.parentElement!.querySelector(".kv__val")!.textContent;
};
const btn = (name: string | RegExp) => screen.getByRole("button", { name }) as HTMLButtonElement;

describe("account page", () => {
  const info = { version: "2.0.2", platform: "darwin", arch: "arm64", deviceId: "D-42" };

  it.each([
    [{ entitlementUntil: "2026-12-31", benefitNote: "x" }, "2026-12-31", null],
    [{ entitlementUntil: null, benefitNote: "寒假班权益" }, null, "寒假班权益"],
    [
      { entitlementUntil: null, benefitNote: null },
      null,
      "你的账户尚未登记到期日。如对权益有疑问，请联系为你开通服务的老师或技术支持。",
    ],
  ])("entitlement %o", (patch, until, note) => {
    render(<AccountPage account={{ ...sampleAccount, ...patch }} appInfo={info} busy={false} onLogout={vi.fn()} />);
    expect(screen.queryByText("权益到期") !== null).toBe(until !== null);
    if (until) expect(row("权益到期")).toBe(until);
    expect(document.querySelector(".page__note")?.textContent ?? null).toBe(note);
  });

  it("rows, the device and sign-out", () => {
    const onLogout = vi.fn();
    const { rerender } = render(<AccountPage account={sampleAccount} appInfo={info} busy={false} onLogout={onLogout} />);
    expect(row("账户")).toBe("student@example.com");
    expect(row("手机号")).toBe("138****0000");
    expect(row("设备编号")).toBe("D-42");
    expect(row("系统")).toBe("darwin · arm64");
    fireEvent.click(btn("退出登录"));
    expect(onLogout).toHaveBeenCalledTimes(1);
    rerender(<AccountPage account={null} appInfo={null} busy onLogout={onLogout} />);
    expect(row("系统")).toBe("—");
    expect(row("账户")).toBe("—");
    expect(btn("退出登录").disabled).toBe(true);
  });
});

const diag = (patch: Partial<Diagnostics> = {}): Diagnostics => ({
  gameInstalled: true,
  gamePath: "/Applications/Minecraft Education.app",
  apiBase: "https://api.test",
  userDataPath: "/data",
  adapterId: "halvo-netext-v1",
  realOptimization: true,
  ...patch,
});
const sample = (at: string, latencyMs: number | null, lossPct: number | null = 0): NetworkSample => ({
  at,
  latencyMs,
  lossPct,
  jitterMs: 2,
  target: "203.0.113.10:443",
  attempts: 6,
  succeeded: 5,
});

function settings(patch: Partial<SettingsPageProps> = {}): SettingsPageProps {
  return {
    initialTab: "general",
    appInfo: { version: "2.0.2", platform: "darwin", arch: "arm64", deviceId: "D" },
    diag: diag(),
    update: initialUpdateState,
    status: initialStatus,
    history: [],
    busy: false,
    onProbe: vi.fn(),
    onCheckUpdate: vi.fn(),
    onInstallUpdate: vi.fn(),
    onOpenUserData: vi.fn(),
    onOpenInstaller: vi.fn(),
    ...patch,
  };
}

describe("settings: general tab", () => {
  it("tabs start at the given one and then belong to the page", () => {
    const { rerender } = render(<SettingsPage {...settings({ initialTab: "network" })} />);
    expect(screen.getByRole("tablist", { name: "设置分类" })).toBeTruthy();
    expect(screen.getByRole("tab", { name: "网络诊断" }).getAttribute("aria-selected")).toBe("true");
    expect(screen.getByText("当前网络")).toBeTruthy();
    rerender(<SettingsPage {...settings({ initialTab: "general" })} />);
    expect(screen.getByText("当前网络")).toBeTruthy();
    fireEvent.click(screen.getByRole("tab", { name: "通用" }));
    expect(screen.getByRole("tab", { name: "通用" }).getAttribute("aria-selected")).toBe("true");
    expect(screen.getByText("版本与更新")).toBeTruthy();
  });

  it.each<[Partial<UpdateState>, string, string | null, string | null]>([
    [{}, "尚未检查", null, null],
    [{ status: "downloading", version: "2.1.0", percent: 42 }, "正在下载…（2.1.0）", "42 %", null],
    [{ status: "downloading", version: "2.1.0", percent: null }, "正在下载…（2.1.0）", "—", null],
    [{ status: "error", error: "网络错误" }, "检查失败", null, "网络错误"],
    [{ status: "none" }, "已是最新版本", null, null],
  ])("update rows for %o", (patch, label, progress, error) => {
    render(<SettingsPage {...settings({ update: { ...initialUpdateState, ...patch } })} />);
    expect(row("更新状态")).toBe(label);
    expect(screen.queryByText("下载进度") ? row("下载进度") : null).toBe(progress);
    expect(screen.queryByText("错误") ? row("错误") : null).toBe(error);
  });

  it("runtime rows for the network-extension channel, a demo channel and no diagnostics", () => {
    const p = settings();
    const { rerender } = render(<SettingsPage {...p} />);
    expect(row("真实优化能力")).toBe("已接入");
    expect(row("教育版")).toBe("已安装");
    expect(row("教育版路径")).toBe("/Applications/Minecraft Education.app");
    expect(screen.queryByRole("alert")).toBeNull();
    fireEvent.click(btn("打开数据目录"));
    fireEvent.click(btn("下载教育版安装包"));
    fireEvent.click(btn("检查更新"));
    expect([p.onOpenUserData, p.onOpenInstaller, p.onCheckUpdate].map((f) => (f as ReturnType<typeof vi.fn>).mock.calls.length)).toEqual([1, 1, 1]);
    rerender(<SettingsPage {...settings({ diag: diag({ adapterId: "mock", gameInstalled: false, gamePath: null }) })} />);
    expect(row("真实优化能力")).toBe("未接入（演示通道）");
    expect(row("教育版")).toBe("未检测到");
    expect(screen.queryByText("教育版路径")).toBeNull();
    expect(screen.getByRole("alert").textContent).toBe(
      "当前优化通道为演示实现（mock），尚未接入真实链路优化。 网络检测的数字是真实测量值，但「启动优化」不会改变网络。",
    );
    rerender(<SettingsPage {...settings({ diag: null, appInfo: null, busy: true })} />);
    for (const label of ["当前版本", "服务地址", "优化通道", "真实优化能力", "教育版", "数据目录"]) expect(row(label), label).toBe("—");
    expect(btn("检查更新").disabled).toBe(true);
    expect(btn("打开数据目录").disabled).toBe(false);
  });
});

describe("settings: scale slider", () => {
  const slider = () => screen.getByRole("slider", { name: "界面大小" });
  const fill = () => slider().style.getPropertyValue("--fill");

  it("shows the stored scale and moves by keys within the range", () => {
    localStorage.setItem(SCALE_KEY, "1.1");
    render(<SettingsPage {...settings()} />);
    expect(slider().getAttribute("aria-valuenow")).toBe("110");
    expect(slider().getAttribute("aria-valuetext")).toBe("110%");
    expect(parseFloat(fill())).toBeCloseTo(((1.1 - 0.85) / 0.45) * 100, 5);
    expect(btn("恢复默认").disabled).toBe(false);
    expect(screen.getByText("也可以按 ⌘ + 放大、⌘ − 缩小，⌘ 0 恢复默认。")).toBeTruthy();
    const key = (k: string) => {
      const e = new KeyboardEvent("keydown", { key: k, bubbles: true, cancelable: true });
      act(() => {
        slider().dispatchEvent(e);
      });
      return e.defaultPrevented;
    };
    expect(key("End")).toBe(true);
    expect(localStorage.getItem(SCALE_KEY)).toBe("1.3");
    key("ArrowRight");
    expect(localStorage.getItem(SCALE_KEY)).toBe("1.3");
    key("ArrowLeft");
    expect(localStorage.getItem(SCALE_KEY)).toBe("1.25");
    key("Home");
    expect(localStorage.getItem(SCALE_KEY)).toBe("0.85");
    expect(key("a")).toBe(false);
    fireEvent.click(btn("恢复默认"));
    expect(localStorage.getItem(SCALE_KEY)).toBeNull();
  });

  it("a drag previews and, on release, stores two decimals; past the ends it stops at 85% and 130%", () => {
    render(<SettingsPage {...settings()} />);
    const el = slider();
    el.getBoundingClientRect = () => ({ left: 100, width: 450, top: 0, height: 28, right: 550, bottom: 28, x: 100, y: 0, toJSON: () => ({}) });
    fireEvent.pointerDown(el, { button: 2, clientX: 400, pointerId: 1 });
    expect(el.className).not.toContain("scale__slider--dragging");
    fireEvent.pointerDown(el, { button: 0, clientX: 1000, pointerId: 1 });
    expect(el.className).toContain("scale__slider--dragging");
    expect(el.getAttribute("aria-valuenow")).toBe("130");
    expect(localStorage.getItem(SCALE_KEY)).toBeNull();
    fireEvent.pointerMove(el, { clientX: 0, pointerId: 1 });
    expect(el.getAttribute("aria-valuenow")).toBe("85");
    fireEvent.pointerMove(el, { clientX: 100 + 450 * 0.3, pointerId: 1 });
    fireEvent.pointerUp(el, { clientX: 100 + 450 * 0.3337, pointerId: 1 });
    expect(el.className).not.toContain("scale__slider--dragging");
    // 1.0002 rounds to the default, which is stored as no entry at all.
    expect(el.getAttribute("aria-valuenow")).toBe("100");
    expect(localStorage.getItem(SCALE_KEY)).toBeNull();
    fireEvent.pointerDown(el, { button: 0, clientX: 100 + 450 * 0.5, pointerId: 1 });
    fireEvent.pointerUp(el, { clientX: 100 + 450 * 0.5123, pointerId: 1 });
    expect(localStorage.getItem(SCALE_KEY)).toBe("1.08");
    // A cancelled drag applies where the pointer was last seen, not the cancel event's position.
    fireEvent.pointerDown(el, { button: 0, clientX: 100 + 450 * 0.9, pointerId: 1 });
    fireEvent.pointerMove(el, { clientX: 100 + 450 * 0.8, pointerId: 1 });
    fireEvent.pointerCancel(el, { clientX: 0, pointerId: 1 });
    expect(localStorage.getItem(SCALE_KEY)).toBe("1.21");
  });
});

describe("settings: network tab", () => {
  const net = (patch: Partial<SettingsPageProps>) => render(<SettingsPage {...settings({ initialTab: "network", ...patch })} />);

  it("tiles, detail rows and the probe button", () => {
    const p = settings({ initialTab: "network", status: { ...initialStatus, sample: sample("2026-01-05T18:04:05", 148, 3) } });
    const { rerender } = render(<SettingsPage {...p} />);
    const values = [...document.querySelectorAll(".metric__value")];
    expect(values.map((v) => v.textContent)).toEqual(["148ms", "3%", "2ms"]);
    expect(values.map((v) => v.classList.contains("metric__value--warn"))).toEqual([false, true, false]);
    expect(row("成功次数")).toBe("5 / 6");
    expect(row("检测时间")).toBe("2026/1/5 18:04:05");
    fireEvent.click(btn("重新检测"));
    expect(p.onProbe).toHaveBeenCalledTimes(1);
    rerender(<SettingsPage {...p} busy />);
    expect(btn("检测中…").disabled).toBe(true);
    rerender(<SettingsPage {...p} status={initialStatus} />);
    expect([...document.querySelectorAll(".metric__value")].map((v) => v.textContent)).toEqual(["—ms", "—%", "—ms"]);
    expect(row("探测目标")).toBe("—");
    expect(screen.getByText("还没有检测记录。点上面的「重新检测」开始。")).toBeTruthy();
  });

  it.each([
    [4, 0, true],
    [5, 0, true],
    [4, 16.7, false],
    [6, 0, false],
    [null, 0, false],
  ])("latency %s with loss %s: proxy notice %s", (latency, loss, shown) => {
    net({ status: { ...initialStatus, sample: sample("2026-01-05T18:00:00", latency, loss) } });
    expect(screen.queryByRole("alert") !== null).toBe(shown);
  });

  it("history rows newest first with scaled bars", () => {
    const history = [sample("2026-01-05T18:00:01", 30), sample("2026-01-05T18:00:02", 45), sample("2026-01-05T18:00:03", null, 100)];
    net({ history });
    const rows = [...document.querySelectorAll(".bar")];
    expect(rows.map((r) => r.querySelector(".bar__time")!.textContent)).toEqual(["18:00:03", "18:00:02", "18:00:01"]);
    expect(rows.map((r) => r.querySelector(".bar__val")!.textContent)).toEqual(["失败", "45 ms", "30 ms"]);
    expect(rows.map((r) => (r.querySelector(".bar__fill") as HTMLElement).style.width)).toEqual(["100%", "75%", "50%"]);
    expect(rows.map((r) => r.querySelector(".bar__fill--warn") !== null)).toEqual([true, false, false]);
    const wide = [sample("a", 200), sample("b", 1)];
    expect(historyBarWidth(wide, wide[1])).toBe(2);
    expect(historyBarWidth(wide, wide[0])).toBe(100);
  });
});

describe("about dialog", () => {
  it("texts, focus on 关闭, and closing by button, Escape and scrim", () => {
    const onClose = vi.fn();
    const { unmount } = render(<AboutDialog version="2.0.2" onClose={onClose} />);
    const dialog = screen.getByRole("dialog", { name: "软件服务介绍" });
    expect(within(dialog).getByText("Minecraft Education 综合解决方案平台 · 版本 2.0.2")).toBeTruthy();
    expect(within(dialog).getAllByRole("listitem").map((li) => li.textContent)).toEqual([
      "专注 Minecraft Education 使用场景",
      "提供独立的软件开发与技术服务",
      "不管理或接管用户整体网络",
      "不影响其他软件的正常联网",
      "无需复杂网络配置",
      "持续提供版本适配与技术维护",
    ]);
    expect(document.activeElement).toBe(within(dialog).getByRole("button", { name: "关闭" }));
    fireEvent.click(within(dialog).getByRole("button", { name: "关闭" }));
    fireEvent.keyDown(window, { key: "Escape" });
    fireEvent.click(document.querySelector(".modal__scrim")!);
    expect(onClose).toHaveBeenCalledTimes(3);
    unmount();
    render(<AboutDialog version={null} onClose={onClose} />);
    expect(screen.getByText("Minecraft Education 综合解决方案平台 · 版本 —")).toBeTruthy();
  });
});
