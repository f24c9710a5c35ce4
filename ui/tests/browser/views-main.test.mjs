import { describe, it } from "node:test";
import assert from "node:assert/strict";
import { openPage, settle, shot, signInPreview, useBrowser } from "./harness.mjs";

const env = useBrowser();

async function clean(page, problems, violations) {
  assert.deepEqual(await violations(), []);
  assert.deepEqual(problems, []);
}

describe("login and overview on the preview page", () => {
  it("a refused sign-in shows the reason as it comes, then signs in", async () => {
    const { context, page, problems, violations } = await openPage(env.browser, env.server.url);
    try {
      await page.goto(env.server.url);
      const submit = page.getByRole("button", { name: "登录", exact: true });
      await submit.waitFor();
      assert.equal(await submit.isDisabled(), true);
      await page.waitForTimeout(500);
      await settle(page);
      await page.screenshot({ path: shot("views-login") });
      await page.getByLabel("邮箱").fill("student@example.com");
      await page.getByLabel("手机号").fill("1380");
      await submit.click();
      await page.getByRole("button", { name: "正在验证…" }).waitFor();
      assert.equal(await page.getByLabel("邮箱").isDisabled(), true);
      await page.getByRole("alert").filter({ hasText: "账户与手机号不匹配，请确认后重试。" }).waitFor();
      assert.equal(await page.getByLabel("手机号").inputValue(), "1380");
      await settle(page);
      await page.screenshot({ path: shot("views-login-error") });
      await signInPreview(page);
      await page.getByRole("heading", { name: "网络链路待优化" }).waitFor();
      await page.waitForTimeout(600);
      await settle(page);
      await page.screenshot({ path: shot("views-overview"), fullPage: true });
      await clean(page, problems, violations);
    } finally {
      await context.close();
    }
  });

  it("starts and stops optimizing through the status events, with the cooldown", async () => {
    const { context, page, problems, violations } = await openPage(env.browser, env.server.url);
    try {
      await page.goto(env.server.url);
      await signInPreview(page);
      const hero = page.locator(".hero");
      await page.getByRole("button", { name: "启动优化", exact: true }).click();
      await hero.getByText("正在建立优化链路").waitFor();
      assert.equal(await hero.getAttribute("data-busy"), "true");
      assert.equal(await hero.locator(".badge").textContent(), "启动中");
      await hero.getByText("优化进行中").waitFor();
      assert.equal(await hero.locator(".badge").textContent(), "已优化");
      const stop = hero.getByRole("button", { name: /^停止优化（\d+s）$/ });
      await stop.waitFor();
      assert.equal(await stop.isDisabled(), true);
      assert.match(await stop.textContent(), /^停止优化（([1-9]|10)s）$/);
      await settle(page);
      await page.screenshot({ path: shot("views-overview-active") });
      const ready = hero.getByRole("button", { name: "停止优化", exact: true });
      await ready.waitFor({ timeout: 12_000 });
      assert.equal(await ready.isEnabled(), true);
      await ready.click();
      await hero.getByText("网络链路待优化").waitFor();
      assert.match(await hero.getByRole("button", { name: /^启动优化/ }).textContent(), /^启动优化（([1-9]|10)s）$/);
      await clean(page, problems, violations);
    } finally {
      await context.close();
    }
  });

  it("checks in with the pop-up and opens the installer from the missing-game card", async () => {
    const { context, page, problems, violations } = await openPage(env.browser, env.server.url);
    try {
      await page.goto(env.server.url);
      await signInPreview(page);
      const card = page.locator(".checkin");
      await card.getByRole("button", { name: "签到", exact: true }).click();
      await card.getByText("+0.5").waitFor();
      await card.getByRole("button", { name: "今日已签到" }).waitFor();
      assert.equal(await card.locator(".checkin__value").textContent(), "10.5");
      await page.locator(".prompt").getByRole("button", { name: "下载安装包" }).click();
      const dialog = page.getByRole("dialog", { name: "下载《我的世界教育版》" });
      await dialog.getByText("约 826 MB").waitFor();
      await settle(page);
      await page.screenshot({ path: shot("views-installer-idle") });
      await dialog.getByRole("button", { name: "开始下载" }).click();
      await dialog.getByText("正在下载", { exact: true }).waitFor();
      assert.equal(await dialog.getByRole("button", { name: "关闭" }).count(), 0);
      // Paused before the first byte, the dialog shows its not-started form; wait for progress.
      await page.waitForFunction(() => {
        const pct = document.querySelector(".modal .progress__pct");
        return pct !== null && pct.textContent !== "0.0%";
      });
      await dialog.getByRole("button", { name: "暂停" }).click();
      await dialog
        .getByText("已暂停")
        .waitFor()
        .catch(async (e) => assert.fail(`${e.message}\n${await dialog.innerText()}`));
      await settle(page);
      await page.screenshot({ path: shot("views-installer-paused") });
      await dialog.getByRole("button", { name: "继续下载" }).click();
      await dialog.getByText("下载完成").waitFor({ timeout: 45_000 });
      await dialog.getByRole("button", { name: "打开安装包" }).click();
      assert.equal(await dialog.getByText("100.0%").count(), 1);
      await settle(page);
      await page.screenshot({ path: shot("views-installer-done") });
      await dialog.getByRole("button", { name: "关闭" }).click();
      assert.equal(await page.getByRole("dialog").count(), 0);
      await clean(page, problems, violations);
    } finally {
      await context.close();
    }
  });

  it("the banner opens the first unread announcement and moves on once it is read", async () => {
    const { context, page, problems, violations } = await openPage(env.browser, env.server.url);
    try {
      await page.goto(env.server.url);
      await signInPreview(page);
      const banner = page.getByRole("button", { name: /重要公告：服务器维护通知/ });
      await banner.click();
      const dialog = page.getByRole("dialog", { name: "服务器维护通知" });
      await dialog.locator(".prose h2").waitFor();
      await settle(page);
      await page.screenshot({ path: shot("views-announcement") });
      await dialog.getByRole("button", { name: "我知道了" }).click();
      assert.equal(await banner.count(), 0);
      await page.getByRole("navigation").getByRole("button", { name: "公告" }).click();
      await page.getByText("共 2 条，都已读。").waitFor();
      assert.equal(await page.getByRole("button", { name: "全部标为已读" }).count(), 0);
      await clean(page, problems, violations);
    } finally {
      await context.close();
    }
  });
});

describe("pages at the smallest window", () => {
  it("account, announcements and updates fit 900 × 600", async () => {
    const { context, page, problems, violations } = await openPage(env.browser, env.server.url, { viewport: { width: 900, height: 600 } });
    try {
      await page.goto(env.server.url);
      await page.getByRole("button", { name: "登录", exact: true }).waitFor();
      assert.equal(await page.locator(".split__points").isVisible(), false);
      await signInPreview(page);
      const nav = page.getByRole("navigation");
      for (const [label, name] of [
        ["我的账户", "views-account"],
        ["公告", "views-announcements"],
        ["更新", "views-updates-legacy"],
      ]) {
        await nav.getByRole("button", { name: new RegExp(`^${label}`) }).click();
        await page.waitForTimeout(500);
        // Nothing pushes the main area wider than the window.
        const overflow = await page.locator(".main").evaluate((m) => m.scrollWidth - m.clientWidth);
        assert.ok(overflow <= 0, `${label} overflows by ${overflow}px`);
        await settle(page);
        await page.screenshot({ path: shot(name) });
      }
      assert.equal(await page.getByText("目前没有可用的更新。有新版本时侧栏的「更新」会亮一个点。").count(), 1);
      await clean(page, problems, violations);
    } finally {
      await context.close();
    }
  });
});

describe("settings on the preview page", () => {
  it("drags and keys the scale slider, and shows the diagnostics tab", async () => {
    const { context, page, problems, violations } = await openPage(env.browser, env.server.url);
    try {
      await page.goto(env.server.url);
      await signInPreview(page);
      await page.getByRole("navigation").getByRole("button", { name: "设置" }).click();
      const slider = page.getByRole("slider", { name: "界面大小" });
      assert.equal(await slider.getAttribute("aria-valuenow"), "100");
      await settle(page);
      await page.screenshot({ path: shot("views-settings-general"), fullPage: true });
      const box = await slider.boundingBox();
      await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
      await page.mouse.down();
      await page.mouse.move(box.x + box.width + 200, box.y + box.height / 2);
      await page.mouse.up();
      assert.equal(await page.evaluate(() => localStorage.getItem("ovix:ui-scale")), "1.3");
      await page.waitForFunction(() => document.documentElement.style.zoom === "1.3");
      assert.equal(await slider.getAttribute("aria-valuetext"), "130%");
      await slider.press("Home");
      await page.waitForFunction(() => localStorage.getItem("ovix:ui-scale") === "0.85");
      await page.getByRole("button", { name: "恢复默认" }).click();
      await page.waitForFunction(() => localStorage.getItem("ovix:ui-scale") === null);
      await page.getByRole("tab", { name: "网络诊断" }).click();
      await page.getByText("203.0.113.10:443").waitFor();
      await page.getByRole("button", { name: "重新检测" }).click();
      await page.locator(".bar").nth(1).waitFor();
      await page.waitForTimeout(400);
      await settle(page);
      await page.screenshot({ path: shot("views-settings-network"), fullPage: true });
      await clean(page, problems, violations);
    } finally {
      await context.close();
    }
  });
});
