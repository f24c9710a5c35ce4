import { describe, it } from "node:test";
import assert from "node:assert/strict";
import { openPage, settle, shot, signInPreview, useBrowser } from "./harness.mjs";

const env = useBrowser();

describe("the update dialog on the preview page", () => {
  it("offers the update, can be put off, and runs through to installing", async () => {
    const { context, page, problems, violations } = await openPage(env.browser, env.server.url);
    try {
      await page.goto(`${env.server.url}?demo-update`);
      await signInPreview(page);
      const dialog = page.getByRole("dialog", { name: "青屿知学 2.1.0 已发布" });
      await dialog.waitFor();
      await dialog.locator(".upd__notes h2").first().waitFor();
      await settle(page);
      await page.screenshot({ path: shot("views-update-offer") });
      await dialog.getByRole("button", { name: "稍后" }).click();
      assert.equal(await page.getByRole("dialog").count(), 0);
      // The overview's bar keeps informing and offers the installation.
      const bar = page.locator(".update-bar");
      assert.equal(await bar.locator(".update-bar__text").textContent(), "发现新版本 2.1.0");
      await bar.getByRole("button", { name: "立即更新" }).click();
      const busy = page.getByRole("dialog", { name: "青屿知学 2.1.0 已发布" });
      await busy.getByText("正在下载新版本…").waitFor();
      assert.equal(await busy.getByRole("button").count(), 0);
      await page.keyboard.press("Escape");
      await page.mouse.click(10, 10);
      assert.equal(await busy.count(), 1);
      await settle(page);
      await page.screenshot({ path: shot("views-update-downloading") });
      await busy.getByText("已下载并校验通过，正在安装…").waitFor({ timeout: 10_000 });
      assert.equal(await busy.locator(".upd__fill--installing").count(), 1);
      assert.equal(await busy.getByText("安装完成后应用会自动重启，请不要关闭。").count(), 1);
      await settle(page);
      await page.screenshot({ path: shot("views-update-installing") });
      await clean(problems, violations);
    } finally {
      await context.close();
    }
  });

  it("a forced update cannot be put off", async () => {
    const { context, page, problems, violations } = await openPage(env.browser, env.server.url);
    try {
      await page.goto(`${env.server.url}?demo-update=force`);
      await signInPreview(page);
      const dialog = page.getByRole("dialog", { name: "请更新到新版本后继续使用" });
      await dialog.waitFor();
      assert.equal(await dialog.locator(".upd__eyebrow").textContent(), "必要更新");
      assert.equal(await dialog.getByRole("button", { name: "稍后" }).count(), 0);
      await dialog.getByText("这是必要更新，完成后才能继续使用。更新只需一分钟左右，完成后自动重启。").waitFor();
      await page.keyboard.press("Escape");
      await page.mouse.click(10, 10);
      assert.equal(await dialog.count(), 1);
      await settle(page);
      await page.screenshot({ path: shot("views-update-forced") });
      await clean(problems, violations);
    } finally {
      await context.close();
    }
  });
});

describe("remote events on the preview page", () => {
  it("shows the queued message, then the session-ended notice until the next submit", async () => {
    const { context, page, problems, violations } = await openPage(env.browser, env.server.url);
    try {
      await page.goto(`${env.server.url}?demo-remote=message,ended`);
      await signInPreview(page);
      await page.getByRole("dialog", { name: "老师提醒" }).waitFor({ timeout: 6000 });
      // The session ends a moment later: the frame, the queue and the dialog go away.
      const notice = page.locator(".login__notice");
      await notice.waitFor({ timeout: 6000 });
      assert.equal(await page.getByRole("navigation").count(), 0);
      assert.equal(await page.getByRole("dialog").count(), 0);
      assert.match(await notice.getAttribute("class"), /login__notice--blocked/);
      assert.equal(await notice.locator(".login__noticeTitle").textContent(), "已停用");
      assert.equal(await page.getByLabel("邮箱").inputValue(), "");
      await settle(page);
      await page.screenshot({ path: shot("views-session-ended") });
      await page.getByLabel("邮箱").fill("student@example.com");
      await page.getByLabel("手机号").fill("1");
      await page.getByRole("button", { name: "登录", exact: true }).click();
      assert.equal(await notice.count(), 0);
      await page.getByRole("alert").filter({ hasText: "账户与手机号不匹配" }).waitFor();
      assert.equal(await notice.count(), 0);
      await clean(problems, violations);
    } finally {
      await context.close();
    }
  });

  it("maintenance bar and the missing booking switch", async () => {
    const { context, page, problems, violations } = await openPage(env.browser, env.server.url);
    try {
      await page.goto(`${env.server.url}?demo-remote=maint,nobooking`);
      await signInPreview(page);
      await page.getByRole("status").filter({ hasText: "今晚 22:00–23:00 服务器维护" }).waitFor();
      assert.equal(await page.getByRole("navigation").getByRole("button", { name: "在线预约" }).count(), 0);
      await page.getByRole("heading", { name: "网络链路待优化" }).waitFor();
      await settle(page);
      await page.screenshot({ path: shot("views-overview-maintenance") });
      await page.locator(".main").evaluate((m) => m.scrollTo({ top: m.scrollHeight, behavior: "instant" }));
      await page.waitForTimeout(300);
      await settle(page);
      await page.screenshot({ path: shot("views-overview-bottom") });
      await clean(problems, violations);
    } finally {
      await context.close();
    }
  });
});

async function clean(problems, violations) {
  assert.deepEqual(await violations(), []);
  assert.deepEqual(problems, []);
}
