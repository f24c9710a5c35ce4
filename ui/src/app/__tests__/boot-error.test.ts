import { beforeEach, describe, expect, it } from "vitest";
import { BOOT_ERROR_ID, describeDetail, showBootError } from "../boot-error";

beforeEach(() => {
  document.body.innerHTML = '<div id="root"><p>placeholder</p></div>';
});

describe("boot-error overlay", () => {
  it("replaces the page, shows only the first error, and never interprets markup", () => {
    showBootError("运行时异常", '<img src=x onerror="window.__pwned=1">');
    showBootError("第二个", "ignored");
    const overlay = document.getElementById(BOOT_ERROR_ID)!;
    expect(document.getElementById("root")!.children).toHaveLength(1);
    expect(overlay.textContent).toContain("界面启动失败：运行时异常");
    expect(overlay.textContent).not.toContain("第二个");
    expect(overlay.querySelector("img")).toBeNull();
    expect(overlay.querySelector("pre")!.textContent).toBe('<img src=x onerror="window.__pwned=1">');
    expect(overlay.hasAttribute("style")).toBe(true);
  });

  it("does nothing without #root", () => {
    document.body.innerHTML = "";
    showBootError("x", "y");
    expect(document.getElementById(BOOT_ERROR_ID)).toBeNull();
  });

  it.each<[string, unknown, string | RegExp]>([
    ["a text", "plain", "plain"],
    ["an error", Object.assign(new TypeError("bad"), { stack: "at x" }), "TypeError: bad\n\nat x"],
    ["an object", { a: 1 }, '{\n  "a": 1\n}'],
    ["a cycle", (() => { const o: Record<string, unknown> = {}; o.self = o; return o; })(), "[object Object]"],
    ["undefined", undefined, "undefined"],
  ])("detail of %s", (_n, detail, text) => {
    expect(describeDetail(detail)).toBe(text);
  });
});
