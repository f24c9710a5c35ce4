import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import type { AppBridge, BridgeResult, LoginOutcome } from "../../bridge/types";
import { AppRoot } from "../../app/AppRoot";
import { createFakeBridge, sampleAccount } from "../../test/fake-bridge";
import { LoginScreen } from "../LoginScreen";
import { loadLazyViews } from "../../test/lazy-views";

beforeAll(loadLazyViews);

// The login view asks getBridge() itself; tests hand it the fake.
const current = vi.hoisted(() => ({ bridge: null as AppBridge | null }));
vi.mock("../../bridge", async (original) => ({
  ...(await original<typeof import("../../bridge")>()),
  getBridge: () => current.bridge!,
}));

// Rendering the whole frame under jsdom is slow on a busy machine.
vi.setConfig({ testTimeout: 20_000 });

afterEach(cleanup);

const flush = () => act(() => new Promise<void>((r) => setTimeout(r, 0)));

function deferred<T>() {
  let resolve!: (v: T) => void;
  const promise = new Promise<T>((r) => (resolve = r));
  return { promise, resolve };
}

function mountLogin(login: AppBridge["login"], notice: { code: string; message: string } | null = null) {
  const fake = createFakeBridge({ login });
  current.bridge = fake.bridge;
  const onSuccess = vi.fn();
  render(<LoginScreen onSuccess={onSuccess} notice={notice} />);
  return { fake, onSuccess };
}

const email = () => screen.getByLabelText("邮箱") as HTMLInputElement;
const phone = () => screen.getByLabelText("手机号") as HTMLInputElement;
const submit = () => screen.getByRole("button", { name: /^(登录|正在验证…)$/ }) as HTMLButtonElement;

function type(account: string, number: string) {
  fireEvent.change(email(), { target: { value: account } });
  fireEvent.change(phone(), { target: { value: number } });
}

describe("login form", () => {
  it("stays disabled for blank texts, sends what was typed once, and disables itself while it runs", async () => {
    const answer = deferred<BridgeResult<LoginOutcome>>();
    const { fake, onSuccess } = mountLogin(() => answer.promise);
    expect(submit().disabled).toBe(true);
    type("   ", "138");
    expect(submit().disabled).toBe(true);
    type(" student@example.com ", " 138 0013 8000 ");
    expect(submit().disabled).toBe(false);
    fireEvent.submit(submit().form!);
    fireEvent.submit(submit().form!);
    expect(fake.called("login")).toBe(1);
    // The e-mail input itself drops surrounding spaces; the phone goes exactly as typed.
    expect(fake.calls.find((c) => c.method === "login")!.args).toEqual([email().value, " 138 0013 8000 "]);
    expect(submit().textContent).toBe("正在验证…");
    expect(submit().disabled).toBe(true);
    expect(email().disabled && phone().disabled).toBe(true);
    await act(async () => answer.resolve({ ok: true, data: { ok: true, reason: null, account: sampleAccount } }));
    expect(onSuccess).toHaveBeenCalledWith(sampleAccount);
  });

  it.each<[string, BridgeResult<LoginOutcome>, string]>([
    ["a bridge error as it comes", { ok: false, error: "无法连接到服务器（HTTP 502）" }, "无法连接到服务器（HTTP 502）"],
    ["a refusal with its reason", { ok: true, data: { ok: false, reason: "账户已到期", account: null } }, "账户已到期"],
    ["a refusal without a reason", { ok: true, data: { ok: false, reason: null, account: null } }, "登录失败，请重试。"],
    ["an accepted answer without an account", { ok: true, data: { ok: true, reason: null, account: null } }, "登录失败，请重试。"],
  ])("shows %s and keeps the typed texts", async (_name, result, text) => {
    const { onSuccess } = mountLogin(async () => result);
    type("a@b.cn", "13800138000");
    fireEvent.click(submit());
    await flush();
    expect(screen.getByRole("alert").textContent).toBe(text);
    expect(screen.getByRole("alert").className).toBe("form-error");
    expect(email().value).toBe("a@b.cn");
    expect(phone().value).toBe("13800138000");
    expect(submit().disabled).toBe(false);
    expect(submit().textContent).toBe("登录");
    expect(onSuccess).not.toHaveBeenCalled();
  });

  it.each([
    ["blocked", "已停用", true],
    ["signed_out_elsewhere", "已退出登录", false],
  ])("a session-ended notice with code %s reads %s until the first submit", async (code, title, red) => {
    mountLogin(async () => ({ ok: true, data: { ok: false, reason: "不对", account: null } }), {
      code,
      message: "账号在其他设备登录",
    });
    const notice = screen.getByRole("alert");
    expect(notice.querySelector(".login__noticeTitle")!.textContent).toBe(title);
    expect(notice.textContent).toContain("账号在其他设备登录");
    expect(notice.classList.contains("login__notice--blocked")).toBe(red);
    type("a@b.cn", "1");
    fireEvent.click(submit());
    expect(document.querySelector(".login__notice")).toBeNull();
    await flush();
    expect(screen.getByRole("alert").textContent).toBe("不对");
    expect(document.querySelector(".login__notice")).toBeNull();
  });

  it("asks for the announcements again once signed in, and shows them without a focus change", async () => {
    let signedIn = false;
    const items = [
      { id: 7, title: "维护预告", body: "", format: "markdown", level: "critical", updatedAt: "2026-01-01", read: false },
    ];
    // Signed out the backend has no token, so it answers an empty list.
    const fake = createFakeBridge(
      {
        login: async () => {
          signedIn = true;
          return { ok: true, data: { ok: true, reason: null, account: sampleAccount } };
        },
        getAnnouncements: async () => ({ ok: true, data: signedIn ? items : [] }),
      },
      { signedIn: false },
    );
    current.bridge = fake.bridge;
    render(<AppRoot bridge={fake.bridge} />);
    await flush();
    type("student@example.com", "13800000000");
    fireEvent.click(submit());
    await flush();
    await flush();
    expect(screen.getByRole("button", { name: /重要公告：维护预告/ })).toBeTruthy();
    expect(within(screen.getByRole("navigation")).getByRole("button", { name: /^公告/ }).textContent).toBe("公告1");
  });

  it("signs in through the frame, which replaces the login page", async () => {
    const fake = createFakeBridge({}, { signedIn: false });
    current.bridge = fake.bridge;
    render(<AppRoot bridge={fake.bridge} />);
    await flush();
    expect(screen.queryByRole("navigation")).toBeNull();
    type("student@example.com", "13800000000");
    fireEvent.click(submit());
    await flush();
    await flush();
    expect(screen.getByRole("navigation")).toBeTruthy();
    expect(screen.getByText("student@example.com")).toBeTruthy();
  });
});
