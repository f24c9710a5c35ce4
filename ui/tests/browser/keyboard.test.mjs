// The page as keyboard and screen-reader users meet it: headings, where the focus goes when dialogs
// open and close, Tab inside a dialog, and the day strip's keys.
import { it } from "node:test";
import assert from "node:assert/strict";
import { DIALOGS, forEachDialog, MONDAY_MORNING } from "./dialogs.mjs";
import { openPage, settle, shot, signedInHost, signInPreview, useBrowser } from "./harness.mjs";

const env = useBrowser();

const navTo = (page, label) => page.getByRole("navigation").getByRole("button", { name: new RegExp(`^${label}`) }).click();

// What has the focus: "heading 1 <text>" for the page's heading, else the control's role and name.
const focused = (page) =>
  page.evaluate(() => {
    const a = document.activeElement;
    if (!a || a === document.body) return "nothing";
    if (/^H1$/.test(a.tagName)) return `heading 1 ${a.textContent.trim()}`;
    const name = a.getAttribute("aria-label") ?? (a.labels?.[0]?.textContent ?? a.textContent).trim();
    return `${a.getAttribute("role") ?? a.tagName.toLowerCase()} ${name}`;
  });

it("each view has one top-level heading, its own title", async () => {
  const { context, page } = await openPage(env.browser, env.server.url);
  try {
    await page.clock.setFixedTime(MONDAY_MORNING);
    await page.goto(env.server.url);
    const headings = () => page.getByRole("heading", { level: 1 }).allTextContents();
    await page.getByRole("button", { name: "登录", exact: true }).waitFor();
    assert.deepEqual(await headings(), ["登录"]);
    await signInPreview(page);
    for (const [label, title] of [
      ["概览", "网络链路待优化"],
      ["在线预约", "在线预约"],
      ["公告", "公告"],
      ["更新", "更新"],
      ["我的账户", "我的账户"],
      ["设置", "设置"],
    ]) {
      await navTo(page, label);
      await page.locator(".main .page, .main .hero").first().waitFor();
      assert.deepEqual(await headings(), [title], `the view ${label}`);
    }
  } finally {
    await context.close();
  }
});

// Where each dialog puts the focus when it opens, and where it goes when the dialog closes: back to
// the control that opened it, or to the page's heading when the dialog opened by itself.
const FOCUS = {
  announcement: { open: "button 我知道了", closed: /^button 重要.*服务器维护通知/ },
  about: { open: "button 关闭", closed: /^button 浏览器预览/ },
  installer: { open: "button 开始下载", closed: /^button 下载教育版安装包$/ },
  booking: { open: "input 孩子姓名 / 昵称", closed: /^button 预约$/ },
  refund: { open: "button 保留预约", closed: /^button 取消预约$/ },
  "remote-message": { open: "button 知道了", closed: /^heading 1 / },
  update: { open: "button 立即更新", closed: /^heading 1 / },
};

it("a dialog takes the focus on its first field or its action, and gives it back when it closes", async () => {
  const seen = [];
  await forEachDialog(env, {}, async (page, dialog, entry) => {
    seen.push(entry.name);
    assert.equal(await focused(page), FOCUS[entry.name].open, `${entry.name}: the focus when it opens`);
    await dialog.getByRole("button", { name: entry.close ?? entry.primary, exact: true }).click();
    await dialog.waitFor({ state: "detached" });
    assert.match(await focused(page), FOCUS[entry.name].closed, `${entry.name}: the focus after it closed`);
  });
  assert.equal(seen.length, 7);
});

it("the focus goes to the page's heading when what opened the dialog is gone", async () => {
  const { context, page } = await openPage(env.browser, env.server.url);
  try {
    await page.goto(env.server.url);
    await signInPreview(page);
    // The banner goes once its announcement is read.
    await page.getByRole("button", { name: /重要公告：服务器维护通知/ }).click();
    const dialog = page.getByRole("dialog", { name: "服务器维护通知" });
    await page.keyboard.press("Enter");
    await dialog.waitFor({ state: "detached" });
    assert.equal(await page.getByRole("button", { name: /重要公告：服务器维护通知/ }).count(), 0);
    assert.equal(await focused(page), "heading 1 网络链路待优化");
  } finally {
    await context.close();
  }
});

it("the booking dialog keeps the focus as it turns to paying and back to its form", async () => {
  const { context, page } = await openPage(env.browser, env.server.url);
  try {
    await page.clock.setFixedTime(MONDAY_MORNING);
    await page.goto(env.server.url);
    await signInPreview(page);
    await DIALOGS.find((d) => d.name === "booking").open(page);
    const dialog = page.getByRole("dialog", { name: "预约 · 1对3 外教带玩" });
    await page.keyboard.type("小雨");
    await dialog.getByLabel("孩子的账户").fill("xiaoyu01");
    await dialog.getByLabel("联系电话").fill("13800138000");
    await dialog.getByText("支付宝", { exact: true }).click();
    await dialog.getByRole("checkbox").check();
    await dialog.getByRole("button", { name: "去支付 ¥49" }).press("Enter");
    await dialog.getByRole("heading", { name: "请在浏览器中完成支付" }).waitFor();
    await page.waitForTimeout(100);
    assert.equal(await focused(page), "button 重新打开支付页");
    await dialog.getByRole("button", { name: "取消订单" }).press("Enter");
    await dialog.getByLabel("孩子的账户").waitFor();
    await page.waitForTimeout(100);
    assert.equal(await focused(page), "input 孩子姓名 / 昵称");
    assert.equal(await dialog.getByLabel("孩子姓名 / 昵称").inputValue(), "小雨");
  } finally {
    await context.close();
  }
});

// A Tab stop the user can see: inside the dialog, drawn, and marked by an outline or a ring.
const describeStop = (page) =>
  page.evaluate(() => {
    const a = document.activeElement;
    if (!a || a === document.body) return { where: "nothing" };
    const r = a.getBoundingClientRect();
    const s = getComputedStyle(a);
    const marked = (s.outlineStyle !== "none" && parseFloat(s.outlineWidth) >= 1) || s.boxShadow !== "none";
    return {
      where: a.closest('[role="dialog"]') ? "dialog" : "outside",
      seen: r.width > 0 && r.height > 0 && s.visibility === "visible" && Number(s.opacity) > 0,
      marked,
      id: a.outerHTML.slice(0, 80),
    };
  });

it("Tab and Shift+Tab go round each dialog's own controls, and each stop shows its focus", async () => {
  const seen = [];
  await forEachDialog(env, {}, async (page, dialog, entry) => {
    seen.push(entry.name);
    const start = await describeStop(page);
    const stops = [];
    for (let i = 0; i < 20; i += 1) {
      await page.keyboard.press("Tab");
      const stop = await describeStop(page);
      assert.deepEqual(
        { where: stop.where, seen: stop.seen, marked: stop.marked },
        { where: "dialog", seen: true, marked: true },
        `${entry.name}: Tab stop ${i + 1} ${stop.id ?? ""}`,
      );
      if (stop.id === start.id) break;
      stops.push(stop.id);
    }
    assert.equal((await describeStop(page)).id, start.id, `${entry.name}: Tab comes back round to where it started`);
    await page.keyboard.press("Shift+Tab");
    assert.equal((await describeStop(page)).id, stops.at(-1) ?? start.id, `${entry.name}: Shift+Tab goes back`);
  });
  assert.equal(seen.length, 7);
});

// A week with two closed days (Tuesday and Saturday), seen on its Monday morning.
const slot = (id, dayOfWeek, startTime, booked = 0) => ({
  id,
  dayOfWeek,
  startTime,
  endTime: "21:50",
  title: "外教带玩",
  tier: "native",
  tierLabel: "外教带玩",
  feeCny: null,
  capacity: 4,
  booked,
  mine: false,
});
const WEEK = {
  weekStart: "2026-01-05",
  slots: [slot(1, 1, "19:00"), slot(2, 2, "19:00", 4), slot(3, 3, "19:00"), slot(4, 4, "19:00"), slot(5, 5, "19:00"), slot(6, 6, "19:00", 4), slot(7, 7, "19:00")],
  permission: { canBook: true, windowOpen: true, windowLabel: "每周日 08:00-23:00", weekCount: 0, weekLimit: 3 },
  balanceCny: null,
};

it("the day strip is one Tab stop whose arrow, Home and End keys choose among the open days", async () => {
  const { context, page } = await openPage(env.browser, env.server.url, {
    viewport: { width: 900, height: 600 },
    init: signedInHost,
    initArg: { week: WEEK },
  });
  try {
    await page.clock.setFixedTime(MONDAY_MORNING);
    await page.addInitScript(() => localStorage.setItem("ovix:ui-scale", "1.3"));
    await page.goto(env.server.url);
    await navTo(page, "在线预约");
    const strip = page.getByRole("tablist", { name: "选择日期" });
    await strip.waitFor();
    await settle(page);
    // Seven days in a row do not fit here: they wrap, and the keys go on in the order of the week.
    assert.ok(await strip.evaluate((s) => s.getAttribute("data-fit") === "wrap" && s.scrollWidth <= s.clientWidth + 1), "the days wrap");

    // From the week tab, Tab reaches the chosen day once, and the next Tab leaves the strip.
    await page.getByRole("tab", { name: "本周场次" }).focus();
    const stops = [];
    for (let i = 0; i < 4; i += 1) {
      await page.keyboard.press("Tab");
      stops.push(await focused(page));
    }
    assert.deepEqual(stops.filter((s) => /^tab (今天|周)/.test(s)).length, 1, `Tab stops: ${stops.join(", ")}`);
    await strip.getByRole("tab", { selected: true }).focus();

    const day = async () => {
      const tab = strip.getByRole("tab", { selected: true });
      const shown = await tab.evaluate((t) => {
        const s = t.parentElement.getBoundingClientRect();
        const r = t.getBoundingClientRect();
        return r.left >= s.left - 0.5 && r.right <= s.right + 0.5;
      });
      return {
        day: (await tab.locator(".booking__dayName").textContent()).trim(),
        focused: await tab.evaluate((t) => t === document.activeElement),
        shown,
        rovers: await strip.locator('[role="tab"][tabindex="0"]').count(),
      };
    };
    for (const [key, expected] of [
      [null, "今天"],
      ["ArrowRight", "周三"],
      ["ArrowRight", "周四"],
      ["End", "周日"],
      ["ArrowLeft", "周五"],
      ["Home", "今天"],
      ["ArrowLeft", "周日"],
      ["ArrowRight", "今天"],
    ]) {
      if (key) await page.keyboard.press(key);
      await page.waitForTimeout(350);
      assert.deepEqual(await day(), { day: expected, focused: true, shown: true, rovers: 1 }, `after ${key ?? "Tab"}`);
    }
    await page.keyboard.press("End");
    await settle(page);
    await page.screenshot({ path: shot("keyboard-day-strip") });
  } finally {
    await context.close();
  }
});

it("the page's tab lists are one Tab stop each, chosen with the arrow, Home and End keys", async () => {
  const { context, page } = await openPage(env.browser, env.server.url, { init: signedInHost, initArg: { week: WEEK } });
  try {
    await page.clock.setFixedTime(MONDAY_MORNING);
    await page.goto(env.server.url);
    for (const [view, list, tabs] of [
      ["在线预约", "预约分类", ["本周场次", "我的预约"]],
      ["设置", "设置分类", ["通用", "网络诊断"]],
    ]) {
      await navTo(page, view);
      const tablist = page.getByRole("tablist", { name: list });
      await tablist.waitFor();
      const state = async () => ({
        focused: await focused(page),
        selected: (await tablist.getByRole("tab", { selected: true }).textContent()).trim(),
        stops: await tablist.locator('[role="tab"]:not([tabindex="-1"])').count(),
      });
      await tablist.getByRole("tab", { name: tabs[0] }).focus();
      for (const [key, expected] of [
        ["ArrowRight", tabs[1]],
        ["ArrowRight", tabs[0]],
        ["End", tabs[1]],
        ["Home", tabs[0]],
        ["ArrowLeft", tabs[1]],
      ]) {
        await page.keyboard.press(key);
        assert.deepEqual(await state(), { focused: `tab ${expected}`, selected: expected, stops: 1 }, `${list} after ${key}`);
      }
      // Back to the first tab, so the next view starts where a user would find it.
      await page.keyboard.press("Home");
    }
  } finally {
    await context.close();
  }
});
