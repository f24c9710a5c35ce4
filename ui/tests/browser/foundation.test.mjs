import { describe, it } from "node:test";
import assert from "node:assert/strict";
import { readFile } from "node:fs/promises";
import { join } from "node:path";
import { DIST, openPage, shot, signInPreview, useBrowser } from "./harness.mjs";

const env = useBrowser();

describe("the built page with the preview bridge", () => {
  it("boots under the policy with no violation and loads its fonts and logo", async () => {
    const { context, page, problems, violations } = await openPage(env.browser, env.server.url);
    try {
      await page.goto(env.server.url);
      await page.getByRole("button", { name: "登录", exact: true }).waitFor();
      assert.equal(await page.locator("#ovix-boot-error").count(), 0);
      assert.equal(await page.locator(".boot-placeholder").count(), 0);
      assert.equal(await page.evaluate(() => document.documentElement.lang), "zh-CN");
      const fonts = await page.evaluate(async () => {
        await document.fonts.ready;
        await document.fonts.load("16px Manrope", "Abc");
        return [...document.fonts].filter((f) => f.family.replace(/"/g, "") === "Manrope" && f.status === "loaded").length;
      });
      assert.ok(fonts >= 1, "Manrope loaded");
      await signInPreview(page);
      const logo = await page.locator(".brand__logo").evaluate((img) => [img.naturalWidth, img.naturalHeight]);
      assert.deepEqual(logo, [1568, 375]);
      await page.waitForTimeout(1200);
      await page.screenshot({ path: shot("foundation-overview") });
      assert.deepEqual(await violations(), []);
      assert.deepEqual(problems, []);
      // Nothing but the page's own files was requested.
      assert.ok(env.server.requests.every((u) => u === "/" || u.startsWith("/assets/") || u === "/favicon.ico"), env.server.requests.join(" "));
    } finally {
      await context.close();
    }
  });

  it("shows the sign-in form before the rich-text renderer has loaded, which comes with the first view that needs it", async () => {
    const { context, page, problems, violations } = await openPage(env.browser, env.server.url);
    try {
      const scripts = [];
      page.on("request", (r) => r.resourceType() === "script" && scripts.push(new URL(r.url()).pathname));
      // Markers of marked and DOMPurify in whichever file holds them.
      const renderer = async (list) => {
        const texts = await Promise.all(list.map((p) => readFile(join(DIST, p), "utf8")));
        return texts.some((t) => t.includes("marked(): input parameter") || t.includes("ALLOWED_TAGS"));
      };
      await page.goto(env.server.url);
      await page.getByRole("button", { name: "登录", exact: true }).waitFor();
      assert.equal(await renderer(scripts), false, scripts.join(" "));
      await signInPreview(page);
      await page.getByRole("navigation").getByRole("button", { name: /^更新/ }).click();
      await page.getByRole("heading", { level: 1 }).waitFor();
      await page.waitForLoadState("networkidle");
      assert.equal(await renderer(scripts), true, scripts.join(" "));
      assert.deepEqual(await violations(), []);
      assert.deepEqual(problems, []);
    } finally {
      await context.close();
    }
  });

  it("navigates between the views", async () => {
    const { context, page, problems, violations } = await openPage(env.browser, env.server.url);
    try {
      await page.goto(env.server.url);
      await signInPreview(page);
      const nav = page.getByRole("navigation");
      const items = ["概览", "在线预约", "公告", "更新", "我的账户", "设置"];
      assert.deepEqual(await nav.getByRole("button").allTextContents().then((t) => t.map((s) => s.replace(/\d+$/, ""))), items);
      for (const label of [...items].reverse()) {
        const item = nav.getByRole("button", { name: new RegExp(`^${label}`) });
        await item.click();
        assert.equal(await item.getAttribute("aria-current"), "page");
        assert.equal(await nav.locator('[aria-current="page"]').count(), 1);
      }
      // The version chip opens the about dialog.
      await page.getByRole("button", { name: /浏览器预览/ }).click();
      await page.getByRole("dialog").waitFor();
      await page.keyboard.press("Escape");
      assert.equal(await page.getByRole("dialog").count(), 0);
      await page.getByRole("button", { name: "退出登录" }).first().click();
      await page.getByRole("button", { name: "登录", exact: true }).waitFor();
      assert.deepEqual(await violations(), []);
      assert.deepEqual(problems, []);
    } finally {
      await context.close();
    }
  });

  it("the sidebar stands still whichever view is shown, at the default window and at 900 × 600 and 130 %", async () => {
    const layouts = [
      { viewport: { width: 1100, height: 720 }, scale: "1" },
      { viewport: { width: 900, height: 600 }, scale: "1.3" },
    ];
    for (const { viewport, scale } of layouts) {
      const { context, page } = await openPage(env.browser, env.server.url, {
        viewport,
        init: (s) => localStorage.setItem("ovix:ui-scale", s),
        initArg: scale,
      });
      try {
        await page.goto(env.server.url);
        await signInPreview(page);
        const nav = page.getByRole("navigation");
        const boxes = () =>
          page.evaluate(() =>
            [...document.querySelectorAll(".brand, .nav__group-label, .nav__item, .sidebar__foot > *")].map((el) => {
              const r = el.getBoundingClientRect();
              return `${el.textContent.trim() || el.className} ${r.left.toFixed(1)},${r.top.toFixed(1)} ${r.width.toFixed(1)}×${r.height.toFixed(1)}`;
            }),
          );
        const seen = {};
        for (const label of ["概览", "在线预约", "公告", "更新", "我的账户", "设置"]) {
          await nav.getByRole("button", { name: new RegExp(`^${label}`) }).click();
          await page.waitForTimeout(200);
          seen[label] = await boxes();
        }
        for (const [label, at] of Object.entries(seen)) assert.deepEqual(at, seen["概览"], `${viewport.width} at ${scale}: ${label} against 概览`);
      } finally {
        await context.close();
      }
    }
  });

  it("the maintenance notice and the missing booking item of the preview flags", async () => {
    const { context, page } = await openPage(env.browser, env.server.url);
    try {
      await page.goto(`${env.server.url}?demo-remote=maint,nobooking`);
      await signInPreview(page);
      await page.getByRole("status").filter({ hasText: "维护通知" }).waitFor();
      assert.equal(await page.getByRole("navigation").getByRole("button", { name: "在线预约" }).count(), 0);
      await page.screenshot({ path: shot("foundation-maintenance") });
    } finally {
      await context.close();
    }
  });

  it("shows a remote message of the preview and closes it", async () => {
    const { context, page, problems } = await openPage(env.browser, env.server.url);
    try {
      await page.goto(`${env.server.url}?demo-remote=message`);
      await signInPreview(page);
      const dialog = page.getByRole("dialog", { name: "老师提醒" });
      await dialog.waitFor({ timeout: 6000 });
      await page.screenshot({ path: shot("foundation-remote-message") });
      await dialog.getByRole("button", { name: "知道了" }).click();
      assert.equal(await page.getByRole("dialog").count(), 0);
      assert.deepEqual(problems, []);
    } finally {
      await context.close();
    }
  });

  it("a resize loop the engine reports is not taken for a fatal error", async () => {
    const { context, page } = await openPage(env.browser, env.server.url);
    try {
      await page.goto(env.server.url);
      await signInPreview(page);
      // An observer that resizes what it observes: the engine gives up on the loop and reports
      // it as an error event, which is a notice about layout, not a failure of the page.
      const reported = await page.evaluate(async () => {
        let message = null;
        window.addEventListener("error", (e) => (message = e.message));
        const box = document.createElement("div");
        document.querySelector(".main").append(box);
        new ResizeObserver(() => (box.style.height = `${box.offsetHeight + 1}px`)).observe(box);
        for (let k = 0; k < 3; k++) await new Promise((r) => requestAnimationFrame(() => setTimeout(r)));
        box.remove();
        return message;
      });
      assert.match(reported ?? "", /^ResizeObserver loop/);
      assert.equal(await page.locator("#ovix-boot-error").count(), 0);
      await page.getByRole("navigation").waitFor();
    } finally {
      await context.close();
    }
  });

  it("scales by shortcut and keeps the scale across a reload", async () => {
    const { context, page, violations } = await openPage(env.browser, env.server.url);
    const zoom = () => page.evaluate(() => document.documentElement.style.zoom);
    const stored = () => page.evaluate(() => localStorage.getItem("ovix:ui-scale"));
    try {
      await page.goto(env.server.url);
      await page.getByRole("button", { name: "登录", exact: true }).waitFor();
      await page.keyboard.press("Control+Equal");
      await page.keyboard.press("Control+Equal");
      assert.equal(await stored(), "1.1");
      await page.waitForFunction(() => document.documentElement.style.zoom === "1.1");
      await page.reload();
      await page.getByRole("button", { name: "登录", exact: true }).waitFor();
      assert.equal(await zoom(), "1.1");
      await page.keyboard.press("Control+Minus");
      assert.equal(await stored(), "1.05");
      await page.keyboard.press("Control+Alt+Equal");
      assert.equal(await stored(), "1.05");
      await page.keyboard.press("Control+Digit0");
      assert.equal(await stored(), null);
      await page.waitForFunction(() => document.documentElement.style.zoom === "");
      assert.deepEqual(await violations(), []);
    } finally {
      await context.close();
    }
  });
});
