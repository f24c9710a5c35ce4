import { render } from "@testing-library/react";
import { beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { BOOT_ERROR_ID, installGlobalErrorHandlers } from "../boot-error";
import { ErrorBoundary } from "../ErrorBoundary";

const overlayText = () => document.getElementById(BOOT_ERROR_ID)?.textContent ?? null;

beforeAll(() => installGlobalErrorHandlers());
beforeEach(() => {
  document.body.innerHTML = '<div id="root"></div>';
});

describe("fatal-error handlers", () => {
  it.each([
    ["img", { src: "assets/logo.png" }, "<img> 未能加载：assets/logo.png"],
    ["link", { href: "assets/index.css" }, "<link> 未能加载：assets/index.css"],
    ["script", {}, "<script> 未能加载：(未知)"],
  ])("a %s that fails to load", (tag, attrs, detail) => {
    const el = document.createElement(tag);
    for (const [k, v] of Object.entries(attrs)) el.setAttribute(k, v);
    document.body.append(el);
    el.dispatchEvent(new Event("error"));
    expect(overlayText()).toBe(`界面启动失败：资源加载失败请把下面这段完整内容截图或复制给技术支持，它足以定位问题。${detail}`);
  });

  it("an uncaught error without an error object shows its message", () => {
    window.dispatchEvent(new ErrorEvent("error", { message: "Script error." }));
    expect(overlayText()).toContain("界面启动失败：运行时异常");
    expect(overlayText()).toContain("Script error.");
  });

  it.each(["ResizeObserver loop completed with undelivered notifications.", "ResizeObserver loop limit exceeded"])(
    "the engine's resize-loop notice is no failure: %s",
    (message) => {
      window.dispatchEvent(new ErrorEvent("error", { message }));
      expect(overlayText()).toBeNull();
    },
  );

  it("an unhandled rejection", () => {
    const e = new Event("unhandledrejection") as Event & { reason?: unknown };
    e.reason = "Command plugin:event|listen not allowed by ACL";
    window.dispatchEvent(e);
    expect(overlayText()).toContain("界面启动失败：未处理的异步异常");
    expect(overlayText()).toContain("not allowed by ACL");
  });

  it("a render failure below the boundary renders nothing and shows the overlay", () => {
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    function Broken(): never {
      throw new Error("视图坏了");
    }
    const host = document.createElement("div");
    document.body.append(host);
    render(
      <ErrorBoundary>
        <Broken />
      </ErrorBoundary>,
      { container: host },
    );
    expect(host.innerHTML).toBe("");
    expect(overlayText()).toContain("界面启动失败：界面渲染异常");
    expect(overlayText()).toContain("视图坏了");
  });
});
