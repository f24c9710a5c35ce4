import { it } from "node:test";
import assert from "node:assert/strict";
import { assertAccessible } from "./a11y.mjs";
import { forEachDialog, MONDAY_MORNING } from "./dialogs.mjs";
import { openPage, settle, shot, signInPreview, useBrowser } from "./harness.mjs";

const env = useBrowser();

// The smallest and the default window, each at 100 % and 130 %; a picture of every screen for a
// person to look at.
const SETUPS = [
  { name: "1100x720-100", viewport: { width: 1100, height: 720 }, scale: null },
  { name: "1100x720-130", viewport: { width: 1100, height: 720 }, scale: "1.3" },
  { name: "900x600-100", viewport: { width: 900, height: 600 }, scale: null },
  { name: "900x600-130", viewport: { width: 900, height: 600 }, scale: "1.3" },
];
const pageOptions = (setup) => ({
  viewport: setup.viewport,
  init: (scale) => scale && localStorage.setItem("ovix:ui-scale", scale),
  initArg: setup.scale,
});

const nav = (page, label) => page.getByRole("navigation").getByRole("button", { name: new RegExp(`^${label}`) }).click();

it("every view passes the accessibility scan", async () => {
  for (const setup of SETUPS) {
    const { context, page, problems, violations } = await openPage(env.browser, env.server.url, pageOptions(setup));
    try {
      await page.clock.setFixedTime(MONDAY_MORNING);
      await page.goto(env.server.url);
      await page.getByRole("button", { name: "登录", exact: true }).waitFor();
      await settle(page);
      await assertAccessible(page, `${setup.name}: login`);
      await page.screenshot({ path: shot(`a11y-${setup.name}-login`) });
      await signInPreview(page);
      // Each view with its tabs, as the navigation and the tabs reach them.
      const views = [
        ["概览", null, "overview"],
        ["在线预约", null, "booking-week"],
        ["在线预约", "我的预约", "booking-mine"],
        ["公告", null, "announcements"],
        ["更新", null, "updates"],
        ["我的账户", null, "account"],
        ["设置", null, "settings-general"],
        ["设置", "网络诊断", "settings-network"],
      ];
      for (const [label, tab, name] of views) {
        await nav(page, label);
        if (tab) await page.getByRole("tab", { name: tab }).click();
        if (name === "booking-week") await page.getByRole("tablist", { name: "选择日期" }).waitFor();
        if (name === "booking-mine") await page.getByRole("button", { name: "取消预约" }).waitFor();
        await settle(page);
        await assertAccessible(page, `${setup.name}: ${name}`);
        await page.screenshot({ path: shot(`a11y-${setup.name}-${name}`) });
      }
      assert.deepEqual(await violations(), []);
      assert.deepEqual(problems, []);
    } finally {
      await context.close();
    }
  }
});

it("every dialog passes the accessibility scan", async () => {
  for (const setup of SETUPS.slice(1)) {
    await forEachDialog(env, pageOptions(setup), async (page, dialog, entry) => {
      await assertAccessible(page, `${setup.name}: ${entry.name}`);
      await page.screenshot({ path: shot(`a11y-${setup.name}-dialog-${entry.name}`) });
    });
  }
  // The default window, with the states the dialogs go through.
  const seen = [];
  await forEachDialog(env, pageOptions(SETUPS[0]), async (page, dialog, entry) => {
    seen.push(entry.name);
    await assertAccessible(page, entry.name);
    await page.screenshot({ path: shot(`a11y-${SETUPS[0].name}-dialog-${entry.name}`) });
    if (entry.name === "installer") {
      // With its progress showing, and paused.
      await dialog.getByRole("button", { name: "开始下载" }).click();
      await dialog.getByRole("progressbar").waitFor();
      await page.waitForFunction(() => document.querySelector(".modal .progress__pct")?.textContent !== "0.0%");
      await assertAccessible(page, "installer, downloading");
      await dialog.getByRole("button", { name: "暂停" }).click();
      await dialog.getByText("已暂停").waitFor();
      await assertAccessible(page, "installer, paused");
    }
    if (entry.name === "booking") {
      // Paying through the browser page.
      await dialog.getByLabel("孩子姓名 / 昵称").fill("小雨");
      await dialog.getByLabel("孩子的账户").fill("xiaoyu01");
      await dialog.getByLabel("联系电话").fill("13800138000");
      await dialog.getByText("支付宝", { exact: true }).click();
      await dialog.getByRole("checkbox").check();
      await dialog.getByRole("button", { name: "去支付 ¥49" }).click();
      await dialog.getByRole("heading", { name: "请在浏览器中完成支付" }).waitFor();
      await settle(page);
      await assertAccessible(page, "booking, paying");
      await dialog.getByRole("button", { name: "取消订单" }).click();
      await dialog.getByLabel("孩子的账户").waitFor();
    }
    if (entry.name === "update") {
      // Downloading, then installing; neither can be put off, so this dialog stays.
      await dialog.getByRole("button", { name: "立即更新" }).click();
      await dialog.getByText("正在下载新版本…").waitFor();
      await assertAccessible(page, "update, downloading");
      await dialog.getByText("已下载并校验通过，正在安装…").waitFor({ timeout: 10_000 });
      await assertAccessible(page, "update, installing");
      return "stays";
    }
  });
  assert.equal(seen.length, 7);
});
