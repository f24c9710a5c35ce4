import { useLayoutEffect } from "react";
import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { AppRoot } from "../../app/AppRoot";
import { initialStatus } from "../../app/state/use-optimizer";
import { defaultRemoteConfig } from "../../bridge/constants";
import { initialUpdateState } from "../../bridge/update-store";
import type { CheckInResult, NetworkSample, OptimizeStatus, PointsInfo } from "../../bridge/types";
import { createFakeBridge, sampleAccount } from "../../test/fake-bridge";
import { OverviewPage } from "../OverviewPage";
import type { OverviewPageProps } from "../props";
import { loadLazyViews } from "../../test/lazy-views";

beforeAll(loadLazyViews);

// Rendering the whole frame under jsdom is slow on a busy machine.
vi.setConfig({ testTimeout: 20_000 });

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

const sample = (patch: Partial<NetworkSample> = {}): NetworkSample => ({
  at: "2026-01-05T10:00:00Z",
  latencyMs: 40,
  lossPct: 0,
  jitterMs: 3,
  target: "203.0.113.10:443",
  attempts: 6,
  succeeded: 6,
  ...patch,
});
const points = (patch: Partial<PointsInfo> = {}): PointsInfo => ({
  totalPoints: 12,
  availablePoints: 10,
  usedPoints: 2,
  checkedInToday: false,
  todayPoints: 0.5,
  isWeekend: false,
  streakDays: 0,
  checkInCount: 0,
  rewards: [],
  ...patch,
});

function props(patch: Partial<OverviewPageProps> = {}): OverviewPageProps {
  return {
    features: { ...defaultRemoteConfig.features },
    disclaimer: null,
    status: { ...initialStatus, adapterId: "halvo-netext-v1" },
    account: sampleAccount,
    update: initialUpdateState,
    busy: false,
    gameInstalled: true,
    onStart: vi.fn(),
    onStop: vi.fn(),
    onProbe: vi.fn(),
    onOpenDiagnostics: vi.fn(),
    onLaunch: vi.fn(),
    onInstallUpdate: vi.fn(),
    onOpenInstaller: vi.fn(),
    onRecheckGame: vi.fn(),
    bannerAnn: null,
    onOpenAnn: vi.fn(),
    points: points(),
    checkingIn: false,
    justAwarded: null,
    onCheckIn: vi.fn(),
    ...patch,
  };
}

const status = (patch: Partial<OptimizeStatus>): OptimizeStatus => ({ ...initialStatus, adapterId: "halvo-netext-v1", ...patch });
const hero = () => document.querySelector(".hero") as HTMLElement;
const btn = (name: string | RegExp) => screen.getByRole("button", { name }) as HTMLButtonElement;

describe("status card", () => {
  it.each<[string, Partial<OptimizeStatus>, string, string, string, string]>([
    ["idle, no sample", {}, "未优化", "badge--outline", "网络状况良好", "当前网络指标正常。如果游戏依然连不上，也可以启动优化再试一次。"],
    ["idle, latency null", { sample: sample({ latencyMs: null, lossPct: 100 }) }, "未优化", "badge--outline", "无法探测网络", "暂时测不到网络。请确认这台电脑已连上网，然后重新检测。"],
    ["idle, loss exactly 3", { sample: sample({ lossPct: 3 }) }, "未优化", "badge--outline", "网络链路待优化", "检测到当前到教育版服务器的连接存在丢包。点击下方按钮优化链路，随后即可正常进入游戏。"],
    ["idle, loss 2.9", { sample: sample({ lossPct: 2.9 }) }, "未优化", "badge--outline", "网络状况良好", "当前网络指标正常。如果游戏依然连不上，也可以启动优化再试一次。"],
    ["probing", { state: "probing" }, "检测中", "badge--outline", "正在检测网络质量", "当前网络指标正常。如果游戏依然连不上，也可以启动优化再试一次。"],
    ["starting", { state: "starting" }, "启动中", "badge--outline", "正在建立优化链路", "当前网络指标正常。如果游戏依然连不上，也可以启动优化再试一次。"],
    ["stopping", { state: "stopping" }, "停止中", "badge--outline", "正在停止优化", "当前网络指标正常。如果游戏依然连不上，也可以启动优化再试一次。"],
    ["active", { state: "active" }, "已优化", "badge--ink", "优化进行中", "优化已生效。现在可以启动《我的世界教育版》。如果仍然进不去，请先关掉再重新启动一次游戏。"],
    ["error with a message", { state: "error", message: "控制程序没有响应" }, "异常", "badge--error", "优化未能启动", "控制程序没有响应"],
    ["error without a message", { state: "error", message: null }, "异常", "badge--error", "优化未能启动", "请稍后重试，或联系技术支持。"],
  ])("%s", (_name, patch, badge, style, title, desc) => {
    render(<OverviewPage {...props({ status: status(patch) })} />);
    const b = hero().querySelector(".badge")!;
    expect(b.textContent).toBe(badge);
    expect(b.classList.contains(style)).toBe(true);
    expect(hero().querySelector(".hero__title")!.textContent).toBe(title);
    expect(hero().querySelector(".hero__desc")!.textContent).toBe(desc);
  });

  it.each([
    ["idle", false, false],
    ["probing", true, true],
    ["starting", true, true],
    ["stopping", true, true],
    ["error", false, false],
  ] as const)("state %s: busy sweep %s, toggle disabled %s", (state, sweep, disabled) => {
    render(<OverviewPage {...props({ status: status({ state }) })} />);
    expect(hero().getAttribute("data-busy")).toBe(String(sweep));
    expect(btn("启动优化").disabled).toBe(disabled);
  });

  it("the toggle calls start or stop, and the busy flag disables it with launch and probe", () => {
    const p = props();
    const { rerender } = render(<OverviewPage {...p} />);
    fireEvent.click(btn("启动优化"));
    expect(p.onStart).toHaveBeenCalledTimes(1);
    fireEvent.click(btn("网络详情"));
    expect(p.onOpenDiagnostics).toHaveBeenCalledTimes(1);
    rerender(<OverviewPage {...p} busy />);
    for (const name of ["启动优化", "启动游戏", "重新检测"]) expect(btn(name).disabled, name).toBe(true);
    expect(btn("网络详情").disabled).toBe(false);
    rerender(<OverviewPage {...p} status={status({ state: "active" })} />);
    expect(btn("停止优化").className).toContain("btn--danger");
    fireEvent.click(btn("停止优化"));
    expect(p.onStop).toHaveBeenCalledTimes(1);
  });

  it("counts down 10 seconds after becoming active and after a stop", () => {
    vi.useFakeTimers();
    const t = Date.parse("2026-01-05T10:00:00Z");
    vi.setSystemTime(t);
    const p = props({ status: status({ state: "active", since: "2026-01-05T10:00:00Z" }) });
    const { rerender } = render(<OverviewPage {...p} />);
    expect(btn(/^停止优化/).textContent).toBe("停止优化（10s）");
    expect(btn(/^停止优化/).disabled).toBe(true);
    act(() => {
      vi.advanceTimersByTime(9200);
    });
    expect(btn(/^停止优化/).textContent).toBe("停止优化（1s）");
    act(() => {
      vi.advanceTimersByTime(800);
    });
    expect(btn(/^停止优化/).textContent).toBe("停止优化");
    expect(btn(/^停止优化/).disabled).toBe(false);
    expect(vi.getTimerCount()).toBe(0);
    rerender(<OverviewPage {...p} status={status({ stoppedAt: new Date(Date.now() - 3000).toISOString() })} />);
    expect(btn(/^启动优化/).textContent).toBe("启动优化（7s）");
    rerender(<OverviewPage {...p} status={status({ stoppedAt: "yesterday-ish" })} />);
    expect(btn(/^启动优化/).textContent).toBe("启动优化");
  });

  it("takes the current time the moment the reference moves, so no render shows more than 10 s", () => {
    vi.useFakeTimers();
    vi.setSystemTime(Date.parse("2026-01-05T10:00:00Z"));
    // What the button reads right after each render of the page, before any timer has run.
    const seen: string[] = [];
    function Recording(p: OverviewPageProps) {
      useLayoutEffect(() => {
        seen.push(document.querySelector(".hero__actions button")!.textContent!);
      });
      return <OverviewPage {...p} />;
    }
    const p = props();
    const { rerender } = render(<Recording {...p} />);
    // The page has been open for a while when the optimizer becomes active, and again when it stops.
    act(() => {
      vi.advanceTimersByTime(39_000);
    });
    rerender(<Recording {...p} status={status({ state: "active", since: new Date(Date.now()).toISOString() })} />);
    for (let i = 0; i < 4; i += 1) {
      act(() => {
        vi.advanceTimersByTime(500);
      });
      seen.push(btn(/^停止优化/).textContent!);
    }
    act(() => {
      vi.advanceTimersByTime(60_000);
    });
    rerender(<Recording {...p} status={status({ stoppedAt: new Date(Date.now()).toISOString() })} />);
    // A reference a little in the future (another clock) still counts down from 10.
    rerender(<Recording {...p} status={status({ stoppedAt: new Date(Date.now() + 4000).toISOString() })} />);
    expect(seen).toEqual([
      "启动优化",
      "停止优化（10s）",
      "停止优化（10s）",
      "停止优化（9s）",
      "停止优化（9s）",
      "停止优化（8s）",
      "启动优化（10s）",
      "启动优化（10s）",
    ]);
  });

  it("with optimizing switched off only an active optimization keeps its stop button", () => {
    const off = { ...defaultRemoteConfig.features, optimize: false };
    const { rerender } = render(<OverviewPage {...props({ features: off })} />);
    expect(screen.queryByRole("button", { name: /启动优化/ })).toBeNull();
    expect(hero().querySelector(".hero__desc")!.textContent).toBe(
      "一键优化暂时关闭，游戏可以照常启动。开放后这里会自动恢复。",
    );
    rerender(<OverviewPage {...props({ features: off, status: status({ state: "active" }) })} />);
    expect(btn("停止优化")).toBeTruthy();
  });

  it.each<[boolean | null, boolean, string, boolean, boolean]>([
    [null, true, "启动游戏", false, false],
    [true, true, "启动游戏", false, false],
    [false, true, "下载教育版", true, true],
    [false, false, "启动游戏", true, false],
  ])("game installed %s, installer %s: %s, card %s, download button %s", (installed, installer, game, card, dl) => {
    const p = props({ gameInstalled: installed, features: { ...defaultRemoteConfig.features, installer }, busy: true });
    render(<OverviewPage {...p} />);
    const gameBtn = within(hero()).getByRole("button", { name: game }) as HTMLButtonElement;
    expect(gameBtn.disabled).toBe(game === "启动游戏");
    const prompt = document.querySelector(".prompt");
    expect(prompt !== null).toBe(card);
    if (prompt) {
      expect(prompt.querySelector(".prompt__title")!.textContent).toBe("这台电脑上没有《我的世界教育版》");
      expect(prompt.querySelector(".prompt__desc")!.textContent).toBe(
        installer
          ? "优化只对教育版生效，需要先把教育版装上。安装包约 826 MB，可以在这里直接下载，下载过程中可以暂停，中断也会保留进度。"
          : "优化只对教育版生效，需要先把教育版装上。安装包请向为你开通服务的老师索取。",
      );
      expect(within(prompt as HTMLElement).queryByRole("button", { name: "下载安装包" }) !== null).toBe(dl);
      expect((within(prompt as HTMLElement).getByRole("button", { name: "我已安装，重新检测" }) as HTMLButtonElement).disabled).toBe(true);
    }
  });
});

describe("check-in card", () => {
  const card = () => document.querySelector(".checkin") as HTMLElement;

  it("reads while points are missing and is absent with the switch off", () => {
    const { rerender } = render(<OverviewPage {...props({ points: null })} />);
    expect(within(card()).getByText("正在读取…")).toBeTruthy();
    expect(btn("签到").disabled).toBe(true);
    rerender(<OverviewPage {...props({ features: { ...defaultRemoteConfig.features, checkin: false } })} />);
    expect(card()).toBeNull();
  });

  it.each<[Partial<PointsInfo>, string]>([
    [{}, "今天签到可得 0.5 分"],
    [{ isWeekend: true, todayPoints: 1 }, "今天签到可得 1 分（周末双倍）"],
    [{ checkedInToday: true, todayPoints: 3.14159, streakDays: 4, checkInCount: 20 }, "今天已签到，获得 3.14 分 · 已连续 4 天 · 累计 20 次"],
    [{ checkInCount: 1 }, "今天签到可得 0.5 分 · 累计 1 次"],
  ])("meta line for %o", (patch, meta) => {
    render(<OverviewPage {...props({ points: points(patch) })} />);
    expect(card().querySelector(".checkin__meta")!.textContent).toBe(meta);
  });

  it("button labels, the pop-up and the rewards line", () => {
    const p = props({ points: points({ availablePoints: 7.5 }) });
    const { rerender } = render(<OverviewPage {...p} />);
    expect(card().querySelector(".checkin__value")!.textContent).toBe("7.5");
    expect(card().querySelector(".checkin__rewards")).toBeNull();
    fireEvent.click(btn("签到"));
    expect(p.onCheckIn).toHaveBeenCalledTimes(1);
    rerender(<OverviewPage {...p} checkingIn />);
    expect(btn("签到中…").disabled).toBe(true);
    const rewards = [
      { id: 1, title: "a", pointsRequired: 30, stock: 5, category: null },
      { id: 2, title: "b", pointsRequired: 8, stock: 0, category: null },
      { id: 3, title: "c", pointsRequired: 5, stock: 2, category: null },
    ];
    rerender(<OverviewPage {...p} justAwarded={0.5} points={points({ checkedInToday: true, rewards })} />);
    expect(btn("今日已签到").disabled).toBe(true);
    expect(card().querySelector(".checkin__pop")!.textContent).toBe("+0.5");
    expect(card().querySelector(".checkin__rewards")!.textContent).toBe(
      "积分可在网站兑换课程与奖品，当前最低 5 分起兑，你现在已可兑换 1 项",
    );
    expect(card().querySelector(".checkin__rewards strong")!.textContent).toBe("5 分");
    const soldOut = rewards.map((r) => ({ ...r, stock: 0 }));
    rerender(<OverviewPage {...p} points={points({ rewards: soldOut })} />);
    expect(card().querySelector(".checkin__rewards")!.textContent).toBe("积分可在网站兑换课程与奖品，当前最低 5 分起兑");
  });
});

describe("bars, strip and notices", () => {
  it.each([
    [{ status: "available" as const, version: "2.1.0" }, "发现新版本 2.1.0"],
    [{ status: "downloading" as const, version: "2.1.0", percent: 42 }, "正在下载新版本 2.1.0… 42%"],
    [{ status: "downloading" as const, version: null, percent: null }, "正在下载新版本 … 0%"],
    [{ status: "installing" as const, version: "2.1.0" }, null],
    [{ status: "none" as const }, null],
  ])("update bar for %o", (patch, text) => {
    render(<OverviewPage {...props({ update: { ...initialUpdateState, ...patch } })} />);
    expect(document.querySelector(".update-bar__text")?.textContent ?? null).toBe(text);
  });

  it("account strip, disclaimer and the demo-channel notice", () => {
    const { rerender } = render(<OverviewPage {...props()} />);
    expect(document.querySelector(".account__value")!.textContent).toBe("student@example.com");
    expect(document.querySelector(".notice__text")!.textContent).toBe(
      "本软件非 VPN，仅对《我的世界教育版》的游戏链路生效，不接管系统其他流量。",
    );
    expect(screen.queryByRole("alert")).toBeNull();
    rerender(
      <OverviewPage
        {...props({
          account: { ...sampleAccount, entitlementUntil: "2026-12-31" },
          disclaimer: "",
          status: status({ adapterId: "mock" }),
        })}
      />,
    );
    expect(document.querySelector(".account__value")!.textContent).toBe("student@example.com · 权益至 2026-12-31");
    expect(document.querySelector(".notice__text")!.textContent).toBe("");
    expect(screen.getByRole("alert").textContent).toBe(
      "当前优化通道为演示实现（mock），尚未接入真实链路优化。 「设置 › 网络诊断」里的延迟、丢包、抖动是真实测量值，但「启动优化」不会改变网络。",
    );
    rerender(<OverviewPage {...props({ account: null })} />);
    expect(document.querySelector(".account__value")!.textContent).toBe("未登录");
  });
});

describe("overview in the frame", () => {
  const flush = () => act(() => new Promise<void>((r) => setTimeout(r, 0)));

  it("start and stop ignore their answers; the status events drive the card", async () => {
    const fake = createFakeBridge({
      startOptimize: async () => ({ ok: false, error: "不应显示" }),
    });
    render(<AppRoot bridge={fake.bridge} />);
    await flush();
    fireEvent.click(btn("启动优化"));
    await flush();
    expect(fake.called("startOptimize")).toBe(1);
    expect(screen.queryByText("不应显示")).toBeNull();
    expect(hero().querySelector(".hero__title")!.textContent).toBe("网络状况良好");
    act(() => fake.emit("push-status", status({ state: "starting" })));
    expect(hero().querySelector(".hero__title")!.textContent).toBe("正在建立优化链路");
    act(() => fake.emit("push-status", status({ state: "error", message: "无法启动控制程序" })));
    expect(hero().querySelector(".hero__desc")!.textContent).toBe("无法启动控制程序");
    expect(btn("启动优化").disabled).toBe(false);
  });

  it("a check-in that awards points pops up for 2.6 s; an already-done one does not", async () => {
    const result: CheckInResult = { ...points({ checkedInToday: true }), availablePoints: 10.5, awarded: 0.5, already: false };
    const fake = createFakeBridge({
      getPoints: async () => ({ ok: true, data: points() }),
      checkIn: async () => ({ ok: true, data: result }),
    });
    render(<AppRoot bridge={fake.bridge} />);
    await flush();
    vi.useFakeTimers();
    fireEvent.click(btn("签到"));
    await act(async () => {
      await Promise.resolve();
      await Promise.resolve();
    });
    expect(document.querySelector(".checkin__pop")!.textContent).toBe("+0.5");
    expect(document.querySelector(".checkin__value")!.textContent).toBe("10.5");
    act(() => {
      vi.advanceTimersByTime(2600);
    });
    expect(document.querySelector(".checkin__pop")).toBeNull();
    expect(btn("今日已签到").disabled).toBe(true);
  });

  it.each<[string, CheckInResult | null]>([
    ["already checked in", { ...points({ checkedInToday: true }), awarded: 0.5, already: true }],
    ["nothing awarded", { ...points({ checkedInToday: true }), awarded: 0, already: false }],
    ["a failed call", null],
  ])("%s: no pop-up", async (_name, result) => {
    const fake = createFakeBridge({
      getPoints: async () => ({ ok: true, data: points() }),
      checkIn: async () => (result ? { ok: true, data: result } : { ok: false, error: "签到失败" }),
    });
    render(<AppRoot bridge={fake.bridge} />);
    await flush();
    fireEvent.click(btn("签到"));
    await flush();
    expect(document.querySelector(".checkin__pop")).toBeNull();
    expect(screen.queryByText("签到失败")).toBeNull();
    expect(btn(result ? "今日已签到" : "签到")).toBeTruthy();
  });

  it("查看权益 leads to the account page", async () => {
    const fake = createFakeBridge();
    render(<AppRoot bridge={fake.bridge} />);
    await flush();
    fireEvent.click(btn("查看权益"));
    expect(within(screen.getByRole("navigation")).getByRole("button", { name: "我的账户" }).getAttribute("aria-current")).toBe("page");
    expect(screen.getByText("账户信息")).toBeTruthy();
  });

  it("the missing-game card rechecks and opens the installer", async () => {
    const fake = createFakeBridge({
      getDiagnostics: async () => ({
        ok: true,
        data: { gameInstalled: false, gamePath: null, apiBase: "x", userDataPath: "/d", adapterId: "mock", realOptimization: false },
      }),
    });
    render(<AppRoot bridge={fake.bridge} />);
    await flush();
    fireEvent.click(btn("我已安装，重新检测"));
    await flush();
    expect(fake.called("getDiagnostics")).toBe(2);
    fireEvent.click(btn("下载教育版"));
    expect(screen.getByRole("dialog", { name: "下载《我的世界教育版》" })).toBeTruthy();
  });
});
