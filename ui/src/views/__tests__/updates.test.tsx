import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { AppRoot } from "../../app/AppRoot";
import { initialDownload } from "../../bridge";
import { idleProdDownload } from "../../bridge/shell-bridge";
import { initialUpdateState } from "../../bridge/update-store";
import type { DownloadState, ProdDownloadState, ProductUpdate, UpdateState } from "../../bridge/types";
import { createFakeBridge } from "../../test/fake-bridge";
import { InstallerDialog } from "../InstallerDialog";
import { LegacyUpdatesPage } from "../LegacyUpdatesPage";
import { UpdateDialog } from "../UpdateDialog";
import { UpdatesPage, updatesPageSummary } from "../UpdatesPage";
import { loadLazyViews } from "../../test/lazy-views";

beforeAll(loadLazyViews);

// Rendering the whole frame under jsdom is slow on a busy machine.
vi.setConfig({ testTimeout: 20_000 });

afterEach(cleanup);

const flush = () => act(() => new Promise<void>((r) => setTimeout(r, 0)));
const upd = (patch: Partial<UpdateState>): UpdateState => ({ ...initialUpdateState, version: "2.1.0", status: "available", ...patch });
const buttons = (root: HTMLElement = document.body) => within(root).queryAllByRole("button").map((b) => b.textContent);
const scrim = () => fireEvent.click(document.querySelector(".modal__scrim")!);

describe("update dialog", () => {
  it("an optional update: notes, 稍后 by button, Escape and scrim", () => {
    const onLater = vi.fn();
    const onInstall = vi.fn();
    render(
      <UpdateDialog update={upd({ notes: "## 新功能" })} currentVersion="2.0.2" onInstall={onInstall} onLater={onLater} onLogout={vi.fn()} />,
    );
    const dialog = screen.getByRole("dialog", { name: "青屿知学 2.1.0 已发布" });
    expect(dialog.querySelector(".upd__eyebrow")!.textContent).toBe("发现新版本");
    expect(dialog.querySelector(".upd__versions")!.textContent).toBe("2.0.2→2.1.0");
    expect(dialog.querySelector(".upd__notes h2")!.textContent).toBe("新功能");
    expect(buttons(dialog)).toEqual(["立即更新", "稍后"]);
    fireEvent.click(within(dialog).getByRole("button", { name: "立即更新" }));
    expect(onInstall).toHaveBeenCalledTimes(1);
    fireEvent.click(within(dialog).getByRole("button", { name: "稍后" }));
    fireEvent.keyDown(window, { key: "Escape" });
    scrim();
    expect(onLater).toHaveBeenCalledTimes(3);
  });

  it("a forced update shows no 稍后, ignores Escape and scrim, and shows its hint", () => {
    const onLater = vi.fn();
    render(<UpdateDialog update={upd({ force: true })} currentVersion={null} onInstall={vi.fn()} onLater={onLater} onLogout={vi.fn()} />);
    const dialog = screen.getByRole("dialog", { name: "请更新到新版本后继续使用" });
    expect(dialog.querySelector(".upd__eyebrow")!.textContent).toBe("必要更新");
    expect(dialog.querySelector(".upd__versions")!.textContent).toBe("—→2.1.0");
    expect(buttons(dialog)).toEqual(["立即更新"]);
    expect(within(dialog).getByText("这是必要更新，完成后才能继续使用。更新只需一分钟左右，完成后自动重启。")).toBeTruthy();
    fireEvent.keyDown(window, { key: "Escape" });
    scrim();
    expect(onLater).not.toHaveBeenCalled();
  });

  it.each([
    [upd({ status: "downloading", percent: null, notes: "x" }), "正在下载新版本…", "0%", "下载期间可以继续等待，不要退出应用。"],
    [upd({ status: "downloading", percent: 37 }), "正在下载新版本…", "37%", "下载期间可以继续等待，不要退出应用。"],
    [upd({ status: "installing", percent: 100 }), "已下载并校验通过，正在安装…", null, "安装完成后应用会自动重启，请不要关闭。"],
  ])("busy: %o", (update, head, pct, hint) => {
    const onLater = vi.fn();
    render(<UpdateDialog update={update} currentVersion="2.0.2" onInstall={vi.fn()} onLater={onLater} onLogout={vi.fn()} />);
    const h = document.querySelector(".upd__progressHead")!;
    expect(h.firstElementChild!.textContent).toBe(head);
    expect(h.children[1]?.textContent ?? null).toBe(pct);
    expect(screen.getByText(hint)).toBeTruthy();
    expect(document.querySelector(".upd__notes")).toBeNull();
    expect(buttons()).toEqual([]);
    const fillEl = document.querySelector(".progress__fill") as HTMLElement;
    expect(fillEl.classList.contains("upd__fill--installing")).toBe(update.status === "installing");
    if (update.status === "downloading") expect(fillEl.style.width).toBe(`${update.percent ?? 0}%`);
    fireEvent.keyDown(window, { key: "Escape" });
    scrim();
    expect(onLater).not.toHaveBeenCalled();
  });

  it("a failed installation offers 重试更新 with the error text", () => {
    render(
      <UpdateDialog
        update={upd({ status: "error", error: "签名校验失败" })}
        currentVersion="2.0.2"
        onInstall={vi.fn()}
        onLater={vi.fn()}
        onLogout={vi.fn()}
      />,
    );
    expect(screen.getByRole("alert").textContent).toBe("签名校验失败");
    expect(buttons()).toEqual(["重试更新", "稍后"]);
  });

  it("a forced update that failed keeps 重试更新 and lets the user sign out; still no 稍后", () => {
    const onInstall = vi.fn();
    const onLogout = vi.fn();
    const onLater = vi.fn();
    const error = "更新失败：当前程序不在应用包内，无法自动更新。";
    render(
      <UpdateDialog
        update={upd({ status: "error", force: true, error })}
        currentVersion="2.0.2"
        onInstall={onInstall}
        onLater={onLater}
        onLogout={onLogout}
      />,
    );
    const dialog = screen.getByRole("dialog", { name: "请更新到新版本后继续使用" });
    expect(within(dialog).getByRole("alert").textContent).toBe(error);
    expect(buttons(dialog)).toEqual(["重试更新", "退出登录"]);
    fireEvent.click(within(dialog).getByRole("button", { name: "重试更新" }));
    fireEvent.click(within(dialog).getByRole("button", { name: "退出登录" }));
    expect(onInstall).toHaveBeenCalledTimes(1);
    expect(onLogout).toHaveBeenCalledTimes(1);
    fireEvent.keyDown(window, { key: "Escape" });
    scrim();
    expect(onLater).not.toHaveBeenCalled();
  });

  it("in the frame: a forced update that cannot install does not lock the user in", async () => {
    const error = "更新失败：当前程序不在应用包内，无法自动更新。";
    const forced = upd({ force: true });
    const fake = createFakeBridge({
      checkUpdate: async () => ({ ok: true, data: forced }),
      installUpdate: async () => {
        fake.emit("update", upd({ force: true, status: "error", error }));
        return { ok: true, data: null };
      },
    });
    render(<AppRoot bridge={fake.bridge} />);
    await flush();
    act(() => fake.emit("update", forced));
    const offer = screen.getByRole("dialog", { name: "请更新到新版本后继续使用" });
    fireEvent.click(within(offer).getByRole("button", { name: "立即更新" }));
    await flush();
    const dialog = screen.getByRole("dialog", { name: "请更新到新版本后继续使用" });
    expect(within(dialog).getByRole("alert").textContent).toBe(error);
    fireEvent.click(within(dialog).getByRole("button", { name: "退出登录" }));
    await flush();
    expect(fake.called("logout")).toBe(1);
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(screen.getByRole("button", { name: "登录" })).toBeTruthy();
  });

  it("in the frame: 稍后 keeps the version away for the run, also after a new check; a newer one comes at once", async () => {
    const fake = createFakeBridge({ checkUpdate: async () => ({ ok: true, data: upd({}) }) });
    render(<AppRoot bridge={fake.bridge} />);
    await flush();
    act(() => fake.emit("update", upd({})));
    fireEvent.click(screen.getByRole("button", { name: "稍后" }));
    expect(screen.queryByRole("dialog")).toBeNull();
    fireEvent.click(within(screen.getByRole("navigation")).getByRole("button", { name: /^设置/ }));
    fireEvent.click(screen.getByRole("button", { name: "检查更新" }));
    await flush();
    expect(fake.called("checkUpdate")).toBe(2);
    expect(screen.queryByRole("dialog")).toBeNull();
    act(() => fake.emit("update", upd({ version: "2.2.0" })));
    expect(screen.getByRole("dialog", { name: "青屿知学 2.2.0 已发布" })).toBeTruthy();
  });
});

describe("updates page", () => {
  it.each<[Partial<UpdateState>, string]>([
    [{ status: "idle", version: null }, "应用会在启动后自动检查更新，也可以手动检查。"],
    [{ status: "checking", version: null }, "正在检查更新…"],
    [{ status: "none", version: null }, "已是最新版本。"],
    [{ status: "available" }, "发现新版本 2.1.0。点「立即更新」会自动下载并替换，完成后应用自动重启。"],
    [{ status: "downloading", percent: null }, "正在下载新版本 2.1.0… 0%"],
    [{ status: "installing" }, "新版本 2.1.0 已下载并校验通过，正在安装，稍后自动重启…"],
    [{ status: "error", error: "磁盘已满" }, "更新到 2.1.0 失败：磁盘已满"],
    [{ status: "error", version: null, error: null }, "检查更新失败：未知原因。可以稍后再点「检查更新」。"],
    // The backend's own sentence is not repeated around it: no second "更新失败：", no second stop.
    [
      { status: "error", error: "更新失败：当前程序不在应用包内，无法自动更新。" },
      "更新到 2.1.0 失败：当前程序不在应用包内，无法自动更新。",
    ],
    [
      { status: "error", error: "更新包校验未通过，已停止安装。请稍后重试或联系老师。" },
      "更新到 2.1.0 失败：更新包校验未通过，已停止安装。请稍后重试或联系老师。",
    ],
    [
      { status: "error", version: null, error: "更新服务必须使用 HTTPS。" },
      "检查更新失败：更新服务必须使用 HTTPS。可以稍后再点「检查更新」。",
    ],
    [
      { status: "error", version: null, error: "更新失败：更新服务的回复格式不对。" },
      "检查更新失败：更新服务的回复格式不对。可以稍后再点「检查更新」。",
    ],
  ])("summary for %o", (patch, text) => {
    expect(updatesPageSummary(upd(patch))).toBe(text);
  });

  it.each<[Partial<UpdateState>, boolean, string[], string, boolean]>([
    [{ status: "available", notes: "- 修复" }, false, ["立即更新"], "2.1.0", true],
    [{ status: "checking", version: null }, false, ["检查更新"], "—", false],
    [{ status: "downloading", percent: 30, notes: "- 修复" }, false, ["检查更新"], "2.1.0", true],
    [{ status: "none", version: null }, false, ["检查更新"], "已是最新", false],
    [{ status: "installing" }, false, ["检查更新"], "—", false],
    [{ status: "idle", version: null }, true, ["检查更新"], "—", false],
  ])("%o busy %s", (patch, busy, names, latest, notes) => {
    const update = upd(patch);
    render(<UpdatesPage currentVersion="2.0.2" update={update} onCheck={vi.fn()} onInstall={vi.fn()} busy={busy} />);
    expect(buttons()).toEqual(names);
    const key = screen.getByText("最新版本");
    expect(key.parentElement!.querySelector(".kv__val")!.textContent).toBe(latest);
    expect(document.querySelector(".prose li") !== null).toBe(notes);
    expect(document.querySelector(".progress") !== null).toBe(update.status === "downloading");
    if (names[0] === "检查更新") {
      const disabled = busy || update.status === "checking" || update.status === "downloading";
      expect((screen.getByRole("button") as HTMLButtonElement).disabled).toBe(disabled);
    }
  });
});

const dl = (patch: Partial<DownloadState>): DownloadState => ({ ...initialDownload, ...patch });

describe("installer dialog", () => {
  function open(state: DownloadState) {
    const handlers = { onClose: vi.fn(), onStart: vi.fn(), onPause: vi.fn(), onCancel: vi.fn(), onOpen: vi.fn(), onReveal: vi.fn() };
    render(<InstallerDialog dl={state} {...handlers} />);
    const dialog = screen.getByRole("dialog", { name: "下载《我的世界教育版》" });
    return { handlers, dialog };
  }
  const label = (dialog: HTMLElement, key: string) =>
    within(dialog).queryByText(key, { selector: ".kv__key" })?.parentElement!.querySelector(".kv__val")!.textContent ?? null;

  it("idle before anything started: size notice, 开始下载 and 关闭; the scrim closes", () => {
    const { dialog, handlers } = open(dl({}));
    expect(label(dialog, "安装包")).toBe("Minecraft_Education.dmg");
    expect(label(dialog, "大小")).toBe("约 826 MB");
    expect(within(dialog).getByText(/^安装包较大，家用宽带通常需要几分钟到二十几分钟。/)).toBeTruthy();
    expect(buttons(dialog)).toEqual(["开始下载", "关闭"]);
    fireEvent.click(within(dialog).getByRole("button", { name: "开始下载" }));
    expect(handlers.onStart).toHaveBeenCalledTimes(1);
    scrim();
    expect(handlers.onClose).toHaveBeenCalledTimes(1);
  });

  it("requesting: 0.0 %, a disabled 暂停, 取消, no 关闭 and a scrim that does nothing", () => {
    const { dialog, handlers } = open(dl({ status: "requesting" }));
    expect(dialog.querySelector(".progress__pct")!.textContent).toBe("0.0%");
    expect(dialog.querySelector(".progress__bytes")!.textContent).toBe("0 MB");
    expect(label(dialog, "状态")).toBe("正在获取下载地址…");
    expect(buttons(dialog)).toEqual(["暂停", "取消"]);
    expect((within(dialog).getByRole("button", { name: "暂停" }) as HTMLButtonElement).disabled).toBe(true);
    expect(within(dialog).getByText("下载期间可以把窗口放到后台，不会中断。")).toBeTruthy();
    scrim();
    fireEvent.keyDown(window, { key: "Escape" });
    expect(handlers.onClose).not.toHaveBeenCalled();
  });

  it("downloading: progress, bytes, speed and time left", () => {
    const { dialog, handlers } = open(
      dl({ status: "downloading", fileName: "MEE.dmg", receivedBytes: 433_247_106, totalBytes: 866_494_212, bytesPerSecond: 1.5 * 1_048_576, etaSeconds: 89 }),
    );
    expect(dialog.querySelector(".progress__pct")!.textContent).toBe("50.0%");
    expect(dialog.querySelector(".progress__bytes")!.textContent).toBe("413 MB / 826 MB");
    expect(label(dialog, "大小")).toBe("826 MB");
    expect([label(dialog, "状态"), label(dialog, "速度"), label(dialog, "剩余时间")]).toEqual(["正在下载", "1.5 MB/s", "约 1 分钟"]);
    expect(buttons(dialog)).toEqual(["暂停", "取消"]);
    fireEvent.click(within(dialog).getByRole("button", { name: "暂停" }));
    expect(handlers.onPause).toHaveBeenCalledTimes(1);
  });

  it.each<[Partial<DownloadState>, string, string[]]>([
    [{ status: "paused", receivedBytes: 10, totalBytes: 100 }, "已暂停", ["继续下载", "取消", "关闭"]],
    [{ status: "error", receivedBytes: 10, totalBytes: 100, error: "连接中断（超时）" }, "下载中断", ["继续下载", "取消", "关闭"]],
    [{ status: "verifying", receivedBytes: 100, totalBytes: 100 }, "正在校验文件完整性…", ["取消", "关闭"]],
    [{ status: "done", receivedBytes: 100, totalBytes: 100 }, "下载完成", ["打开安装包", "在 Finder 中显示", "关闭"]],
  ])("%o", (patch, status, names) => {
    const { dialog } = open(dl(patch));
    expect(label(dialog, "状态")).toBe(status);
    expect(buttons(dialog)).toEqual(names);
    expect(label(dialog, "速度")).toBeNull();
    expect(within(dialog).queryByRole("alert")?.textContent ?? null).toBe(patch.error ?? null);
    expect(within(dialog).queryByText(/^安装包已保存到本机。/) !== null).toBe(patch.status === "done");
  });

  it("an error before any byte arrived still offers 继续下载 and the text", () => {
    const { dialog } = open(dl({ status: "error", error: "下载地址已失效" }));
    expect(buttons(dialog)).toEqual(["继续下载", "关闭"]);
    expect(within(dialog).getByRole("alert").textContent).toBe("下载地址已失效");
  });

  it("in the frame the actions ignore their answers and the events drive the dialog", async () => {
    const fake = createFakeBridge({
      startDownload: async () => ({ ok: false, error: "不应显示" }),
      getDiagnostics: async () => ({
        ok: true,
        data: { gameInstalled: false, gamePath: null, apiBase: "x", userDataPath: "/d", adapterId: "mock", realOptimization: false },
      }),
    });
    render(<AppRoot bridge={fake.bridge} />);
    await flush();
    fireEvent.click(screen.getByRole("button", { name: "下载安装包" }));
    const dialog = () => screen.getByRole("dialog", { name: "下载《我的世界教育版》" });
    fireEvent.click(within(dialog()).getByRole("button", { name: "开始下载" }));
    await flush();
    expect(screen.queryByText("不应显示")).toBeNull();
    expect(buttons(dialog())).toEqual(["开始下载", "关闭"]);
    act(() => fake.emit("push-download", dl({ status: "downloading", receivedBytes: 5, totalBytes: 100, bytesPerSecond: 1 })));
    expect(buttons(dialog())).toEqual(["暂停", "取消"]);
    act(() => fake.emit("push-download", dl({ status: "done", receivedBytes: 100, totalBytes: 100 })));
    fireEvent.click(within(dialog()).getByRole("button", { name: "关闭" }));
    expect(screen.queryByRole("dialog")).toBeNull();
    // Reopened, it shows the state afresh.
    fireEvent.click(screen.getByRole("button", { name: "下载安装包" }));
    expect(buttons(dialog())).toEqual(["打开安装包", "在 Finder 中显示", "关闭"]);
  });
});

describe("legacy updates page", () => {
  const product: ProductUpdate = {
    id: 7,
    version: "2.1.0",
    title: "2.1.0 更新",
    notes: "- 修复",
    notesFormat: "markdown",
    fileSize: 52_428_800,
    publishedAt: "2026-01-05T10:00:00",
    forceUpdate: true,
    sha256: "ab12",
  };
  const prod = (patch: Partial<ProdDownloadState>): ProdDownloadState => ({ ...idleProdDownload, ...patch });
  function page(update: ProductUpdate | null, state: ProdDownloadState, current = "2.0.2") {
    const h = { onDownload: vi.fn(), onPause: vi.fn(), onResume: vi.fn(), onCancel: vi.fn(), onReveal: vi.fn(), onRefresh: vi.fn() };
    render(<LegacyUpdatesPage currentVersion={current} update={update} dl={state} busy={false} {...h} />);
    return h;
  }

  it("without an update only the empty form", () => {
    const h = page(null, prod({}));
    expect(screen.getByText("目前没有可用的更新。有新版本时侧栏的「更新」会亮一个点。")).toBeTruthy();
    expect(screen.getByText("已是最新")).toBeTruthy();
    expect(buttons()).toEqual(["检查更新"]);
    fireEvent.click(screen.getByRole("button", { name: "检查更新" }));
    expect(h.onRefresh).toHaveBeenCalledTimes(1);
  });

  it.each<[Partial<ProdDownloadState>, string[], string | null]>([
    [{ status: "idle" }, ["检查更新", "下载更新包"], null],
    [{ status: "requesting" }, ["检查更新", "正在开始…"], null],
    [{ status: "downloading", receivedBytes: 26_214_400, totalBytes: 52_428_800, bytesPerSecond: 512 * 1024 }, ["检查更新", "暂停", "取消"], "50.0%|25.0 MB / 50.0 MB · 512 KB/s"],
    [{ status: "paused", receivedBytes: 26_214_400, totalBytes: 52_428_800 }, ["检查更新", "继续下载", "取消"], "50.0%|25.0 MB / 50.0 MB · 已暂停"],
    [{ status: "done", fileName: "OVIX-2.1.0.dmg" }, ["检查更新", "在 Finder 中打开", "重新下载"], null],
    [{ status: "error", error: "HTTP 404" }, ["检查更新", "下载更新包"], null],
  ])("package download %o", (patch, names, progress) => {
    const h = page(product, prod(patch));
    expect(buttons()).toEqual(names);
    expect(document.querySelector(".update__meta")!.textContent).toBe("2.1.0 · 50.0 MB · 2026-01-05建议尽快更新");
    expect(document.querySelector(".update__hash")!.textContent).toBe("校验和 SHA-256：ab12");
    const meta = document.querySelector(".update__progress .progress__meta");
    expect(meta ? [...meta.children].map((c) => c.textContent).join("|") : null).toBe(progress);
    if (patch.status === "error") expect(screen.getByRole("alert").textContent).toBe("HTTP 404");
    if (patch.status === "done") expect(document.querySelector(".update__done")!.textContent).toContain("已下载到「下载」文件夹：OVIX-2.1.0.dmg");
    const first = names[1];
    if (first === "下载更新包") {
      fireEvent.click(screen.getByRole("button", { name: first }));
      expect(h.onDownload).toHaveBeenCalledWith(7);
    }
  });

  it("the same version says it was probably installed already", () => {
    page(product, prod({}), "2.1.0");
    expect(screen.getByText("你当前安装的版本号与这条更新相同，通常说明已经更新过了。仍然可以重新下载。")).toBeTruthy();
  });
});
