// Every dialog of the page, opened on the preview page the way a user opens it. Each entry names the
// dialog, the page address it needs, how to open it, its primary button and how it goes away.
import assert from "node:assert/strict";
import { openPage, settle, signInPreview } from "./harness.mjs";

// A Monday morning in China, so that every sample lesson of the week is still ahead.
export const MONDAY_MORNING = new Date("2026-01-05T09:00:00+08:00");

const nav = (page, label) => page.getByRole("navigation").getByRole("button", { name: new RegExp(`^${label}`) }).click();

export const DIALOGS = [
  {
    name: "announcement",
    title: "服务器维护通知",
    primary: "我知道了",
    open: async (page) => {
      await nav(page, "公告");
      await page.getByRole("button", { name: /服务器维护通知/ }).click();
    },
  },
  {
    name: "about",
    title: "软件服务介绍",
    primary: "关闭",
    open: (page) => page.getByRole("button", { name: /浏览器预览/ }).click(),
  },
  {
    name: "installer",
    title: "下载《我的世界教育版》",
    primary: "开始下载",
    close: "关闭",
    open: async (page) => {
      await nav(page, "设置");
      await page.getByRole("button", { name: "下载教育版安装包" }).click();
    },
  },
  {
    name: "booking",
    title: "预约 · 1对3 外教带玩",
    primary: "余额支付 ¥49",
    close: "取消",
    open: async (page) => {
      await nav(page, "在线预约");
      await page.getByRole("tablist", { name: "选择日期" }).getByRole("tab", { name: /周五/ }).click();
      await page.locator(".booking__slot", { hasText: "1对3 外教带玩" }).getByRole("button", { name: "预约", exact: true }).click();
    },
  },
  {
    name: "refund",
    title: "取消这次付费预约？",
    primary: "确认取消并退款",
    close: "保留预约",
    open: async (page) => {
      await nav(page, "在线预约");
      await page.getByRole("tab", { name: "我的预约" }).click();
      await page.getByRole("button", { name: "取消预约" }).click();
    },
  },
  {
    name: "remote-message",
    title: "老师提醒",
    primary: "知道了",
    query: "?demo-remote=message",
    open: (page) => page.getByRole("dialog", { name: "老师提醒" }).waitFor({ timeout: 6000 }),
  },
  {
    name: "update",
    title: "青屿知学 2.1.0 已发布",
    primary: "立即更新",
    close: "稍后",
    query: "?demo-update",
    open: (page) => page.getByRole("dialog", { name: "青屿知学 2.1.0 已发布" }).waitFor(),
  },
];

// Opens every dialog in turn and hands it to `check` (page, dialog locator, entry); the dialogs that
// need the same page address share one signed-in page, at the Monday morning. After `check` the
// dialog is closed through its own button unless it is already gone or `check` answered "stays".
export async function forEachDialog(env, pageOptions, check) {
  const queries = [...new Set(DIALOGS.map((d) => d.query ?? ""))];
  for (const query of queries) {
    const { context, page, problems, violations } = await openPage(env.browser, env.server.url, pageOptions);
    try {
      await page.clock.setFixedTime(MONDAY_MORNING);
      await page.goto(env.server.url + query);
      await signInPreview(page);
      for (const entry of DIALOGS.filter((d) => (d.query ?? "") === query)) {
        await entry.open(page);
        const dialog = page.getByRole("dialog", { name: entry.title });
        await dialog.waitFor();
        await settle(page);
        const stays = (await check(page, dialog, entry)) === "stays";
        if (!stays && (await dialog.count())) {
          await dialog.getByRole("button", { name: entry.close ?? entry.primary, exact: true }).click();
          await dialog.waitFor({ state: "detached" });
        }
      }
      assert.deepEqual(await violations(), []);
      assert.deepEqual(problems, []);
    } finally {
      await context.close();
    }
  }
}
