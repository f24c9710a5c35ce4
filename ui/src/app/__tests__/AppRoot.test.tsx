import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeAll, describe, expect, it } from "vitest";
import { defaultRemoteConfig } from "../../bridge/constants";
import { initialUpdateState } from "../../bridge/update-store";
import type { BridgeResult, NetworkSample, UpdateState } from "../../bridge/types";
import { createFakeBridge, sampleAccount } from "../../test/fake-bridge";
import { AppRoot } from "../AppRoot";
import { appendSample, HISTORY_LIMIT } from "../state/use-optimizer";
import { showsUpdateDialog } from "../state/use-update";
import { useBusy } from "../run-busy";
import { loadLazyViews } from "../../test/lazy-views";

beforeAll(loadLazyViews);

afterEach(cleanup);

const flush = () => act(() => new Promise<void>((r) => setTimeout(r, 0)));

async function mount(fake = createFakeBridge()) {
  render(<AppRoot bridge={fake.bridge} />);
  await flush();
  return fake;
}

const nav = () => screen.getByRole("navigation");
const navItem = (label: string) => within(nav()).getByRole("button", { name: new RegExp(`^${label}`) });

function deferred<T>() {
  let resolve!: (v: T) => void;
  const promise = new Promise<T>((r) => (resolve = r));
  return { promise, resolve };
}

describe("AppRoot start", () => {
  it("shows the starting line until the session answers", async () => {
    const session = deferred<BridgeResult<never>>();
    const fake = createFakeBridge({ getSession: () => session.promise });
    render(<AppRoot bridge={fake.bridge} />);
    expect(screen.getByText("正在启动…")).toBeTruthy();
    await flush();
    expect(screen.getByText("正在启动…")).toBeTruthy();
  });

  it("a failed session query counts as signed out", async () => {
    await mount(createFakeBridge({ getSession: async () => ({ ok: false, error: "网络错误" }) }));
    expect(screen.queryByRole("navigation")).toBeNull();
    expect(screen.getByRole("button", { name: "登录" })).toBeTruthy();
  });

  it("signed in: frame, navigation, loads after sign-in and a probe", async () => {
    const fake = await mount();
    expect(navItem("概览").getAttribute("aria-current")).toBe("page");
    expect(within(nav()).getAllByRole("button").map((b) => b.textContent)).toEqual([
      "概览",
      "在线预约",
      "公告",
      "更新",
      "我的账户",
      "设置",
    ]);
    for (const m of ["getAppInfo", "getStatus", "getUpdateState", "getDiagnostics", "probe", "getPoints", "checkUpdate"]) {
      expect(fake.called(m), m).toBe(1);
    }
    expect(screen.getByRole("button", { name: /浏览器预览|当前版本/ }).textContent).toContain("2.0.2");
    fireEvent.click(navItem("设置"));
    expect(navItem("设置").getAttribute("aria-current")).toBe("page");
    expect(navItem("概览").getAttribute("aria-current")).toBeNull();
  });
});

describe("announcements at start", () => {
  it("are asked again once the stored session is confirmed", async () => {
    const session = deferred<BridgeResult<never>>();
    let confirmed = false;
    const items = [{ id: 3, title: "周末活动", body: "", format: "markdown", level: "info", updatedAt: "2026-01-01", read: false }];
    const fake = createFakeBridge({
      getSession: () => session.promise,
      // The first query can come before the stored session is read back.
      getAnnouncements: async () => ({ ok: true, data: confirmed ? items : [] }),
    });
    render(<AppRoot bridge={fake.bridge} />);
    await flush();
    confirmed = true;
    session.resolve({
      ok: true,
      data: { loggedIn: true, account: sampleAccount, apiBase: "https://api.test" },
    } as unknown as BridgeResult<never>);
    await flush();
    await flush();
    expect(screen.getByRole("button", { name: /新公告：周末活动/ })).toBeTruthy();
  });
});

describe("remote messages", () => {
  const msg = (id: number, title: string | null = `标题${id}`) => ({ id, title, body: `正文${id}` });

  it("queues without duplicates and counts the ones still waiting", async () => {
    const fake = await mount();
    act(() => {
      fake.emit("remote-message", msg(1));
      fake.emit("remote-message", msg(1));
      fake.emit("remote-message", msg(2, null));
      fake.emit("remote-message", msg(3));
    });
    const dialog = screen.getByRole("dialog");
    expect(within(dialog).getByText("标题1")).toBeTruthy();
    fireEvent.click(within(dialog).getByRole("button", { name: "知道了（还有 2 条）" }));
    expect(within(screen.getByRole("dialog")).getByText("新消息")).toBeTruthy();
    fireEvent.keyDown(window, { key: "Escape" });
    fireEvent.click(within(screen.getByRole("dialog")).getByRole("button", { name: "知道了" }));
    expect(screen.queryByRole("dialog")).toBeNull();
    // The same id once closed is shown again.
    act(() => fake.emit("remote-message", msg(1)));
    expect(within(screen.getByRole("dialog")).getByText("标题1")).toBeTruthy();
  });

  it("session-ended empties the queue and shows the login screen with the notice", async () => {
    const fake = await mount();
    fireEvent.click(navItem("在线预约"));
    act(() => fake.emit("remote-message", msg(5)));
    act(() => fake.emit("session-ended", { code: "blocked", message: "你的账户已被停用" }));
    expect(screen.queryByRole("navigation")).toBeNull();
    expect(screen.getByText("你的账户已被停用")).toBeTruthy();
    expect(screen.queryByText("标题5")).toBeNull();
  });

  it("waits while the update dialog is shown", async () => {
    const fake = await mount();
    act(() => fake.emit("remote-message", msg(7)));
    const offer: UpdateState = { ...initialUpdateState, status: "available", version: "2.1.0" };
    act(() => fake.emit("update", offer));
    expect(screen.queryByText("标题7")).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "稍后" }));
    expect(screen.getByText("标题7")).toBeTruthy();
  });
});

describe("frame state", () => {
  it("the booking switch going off leaves the booking view and hides its item", async () => {
    const fake = await mount();
    fireEvent.click(navItem("在线预约"));
    expect(navItem("在线预约").getAttribute("aria-current")).toBe("page");
    act(() =>
      fake.emit("remote-config", { ...defaultRemoteConfig, features: { ...defaultRemoteConfig.features, booking: false } }),
    );
    await flush();
    expect(within(nav()).queryByRole("button", { name: "在线预约" })).toBeNull();
    expect(navItem("概览").getAttribute("aria-current")).toBe("page");
  });

  it.each([
    ["a message", true, "今晚维护", true],
    ["blank spaces", true, "   \n ", false],
    ["switched off", false, "今晚维护", false],
  ])("maintenance bar with %s", async (_n, enabled, message, shown) => {
    const fake = await mount();
    act(() => fake.emit("remote-config", { ...defaultRemoteConfig, maintenance: { enabled, message } }));
    expect(screen.queryByRole("status") !== null).toBe(shown);
  });

  it("unread badge and update dot in the navigation", async () => {
    const fake = await mount();
    const item = (id: number, read: boolean) => ({
      id, title: `公告${id}`, body: "", format: "markdown", level: "info", updatedAt: "2026-01-01", read,
    });
    act(() => fake.emit("push-announcements", [item(1, false), item(2, false), item(3, true)]));
    expect(navItem("公告").textContent).toBe("公告2");
    act(() => fake.emit("update", { ...initialUpdateState, status: "downloading", version: "2.1.0", percent: 5 }));
    expect(within(navItem("更新")).getByRole("img", { name: "有可用更新" })).toBeTruthy();
  });

  it("sign-out returns to the login screen; a failed one changes nothing", async () => {
    let fail = true;
    const fake = createFakeBridge({
      logout: async () =>
        fail ? { ok: false, error: "x" } : { ok: true, data: { loggedIn: false, account: null, apiBase: "b" } },
    });
    await mount(fake);
    fireEvent.click(screen.getByRole("button", { name: "退出登录" }));
    await flush();
    expect(screen.getByRole("navigation")).toBeTruthy();
    fail = false;
    fireEvent.click(screen.getByRole("button", { name: "退出登录" }));
    await flush();
    expect(screen.queryByRole("navigation")).toBeNull();
  });
});

describe("derived rules", () => {
  const s = (at: string): NetworkSample => ({
    at, latencyMs: 10, lossPct: 0, jitterMs: 1, target: "t:1", attempts: 1, succeeded: 1,
  });

  it("history keeps one entry per time and the last 20", () => {
    let h: NetworkSample[] = [];
    h = appendSample(h, s("a"));
    h = appendSample(h, s("a"));
    expect(h).toHaveLength(1);
    for (let i = 0; i < 25; i++) h = appendSample(h, s(`t${i}`));
    expect(h).toHaveLength(HISTORY_LIMIT);
    expect(h[0].at).toBe("t5");
  });

  const u = (status: UpdateState["status"], version: string | null, force = false): UpdateState => ({
    ...initialUpdateState, status, version, force,
  });
  it.each<[string, UpdateState, string | null, boolean]>([
    ["an optional offer", u("available", "2.1.0"), null, true],
    ["an offer put off", u("available", "2.1.0"), "2.1.0", false],
    ["the same offer forced", u("available", "2.1.0", true), "2.1.0", true],
    ["a running install of a put-off offer", u("downloading", "2.1.0"), "2.1.0", true],
    ["installing", u("installing", "2.1.0"), "2.1.0", true],
    ["a newer version", u("available", "2.2.0"), "2.1.0", true],
    ["a failed install not put off", u("error", "2.1.0"), null, true],
    ["a failed install put off", u("error", "2.1.0"), "2.1.0", false],
    ["a failed check", u("error", null), null, false],
    ["checking", u("checking", "2.1.0"), null, false],
  ])("update dialog for %s", (_n, update, dismissed, shown) => {
    expect(showsUpdateDialog(update, dismissed)).toBe(shown);
  });
});

describe("runBusy", () => {
  function Harness({ actions }: { actions: (() => Promise<unknown>)[] }) {
    const { busy, runBusy } = useBusy();
    return (
      <div>
        <output>{busy ? "busy" : "idle"}</output>
        {actions.map((a, i) => (
          <button key={i} onClick={() => void runBusy(a).catch(() => undefined)}>
            {`a${i}`}
          </button>
        ))}
      </div>
    );
  }

  it("counts nested actions: the first to end does not clear the flag", async () => {
    const first = deferred<void>();
    const second = deferred<void>();
    render(<Harness actions={[() => first.promise, () => second.promise]} />);
    fireEvent.click(screen.getByText("a0"));
    fireEvent.click(screen.getByText("a1"));
    expect(screen.getByRole("status").textContent).toBe("busy");
    await act(async () => first.resolve());
    expect(screen.getByRole("status").textContent).toBe("busy");
    await act(async () => second.resolve());
    expect(screen.getByRole("status").textContent).toBe("idle");
  });

  it("clears the flag when an action fails", async () => {
    const failing = deferred<void>();
    render(<Harness actions={[() => failing.promise.then(() => Promise.reject(new Error("x")))]} />);
    fireEvent.click(screen.getByText("a0"));
    expect(screen.getByRole("status").textContent).toBe("busy");
    await act(async () => failing.resolve());
    await flush();
    expect(screen.getByRole("status").textContent).toBe("idle");
  });
});
