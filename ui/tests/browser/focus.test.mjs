// Where the keyboard focus goes when a form is refused, when a dialog closes, after a sign-out and
// a sign-in: into the form, back to the control that opened the dialog (or the view's heading when
// that is gone), into the sign-in form, onto the overview's heading; never to the page's body.
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import { MONDAY_MORNING } from "./dialogs.mjs";
import { openPage, settle, shot, signedInHost, signInPreview, useBrowser } from "./harness.mjs";

const env = useBrowser();

// WebKit on macOS does not focus a button that is clicked: here a button's mousedown keeps the focus
// where it was.
function clicksKeepFocus() {
  document.addEventListener(
    "mousedown",
    (e) => {
      if (e.target instanceof Element && e.target.closest("button")) e.preventDefault();
    },
    true,
  );
}

const nav = (page, label) => page.getByRole("navigation").getByRole("button", { name: new RegExp(`^${label}`) }).click();

// What has the focus: "heading 1 <text>" for a view's heading, else the element's tag and name.
const focused = (page) =>
  page.evaluate(() => {
    const a = document.activeElement;
    if (!a || a === document.body) return "nothing";
    if (a.tagName === "H1") return `heading 1 ${a.textContent.trim()}`;
    const name = a.getAttribute("aria-label") ?? a.labels?.[0]?.textContent ?? (a.placeholder || a.textContent);
    return `${a.tagName.toLowerCase()} ${name.trim()}`;
  });

const remember = (control) => control.evaluate((el) => void (window.__opener = el));
const onOpener = (page) => page.evaluate(() => document.activeElement === window.__opener);

// A user opens a dialog by a click that leaves the focus where it was (nowhere, here), or by Enter
// on the focused control.
const OPEN = {
  click: async (page, control) => {
    await page.evaluate(() => document.activeElement?.blur());
    await control.click();
  },
  keyboard: async (page, control) => {
    await control.focus();
    await page.keyboard.press("Enter");
  },
};

// A dialog closes by its button (pressed the way it was opened), by Escape or by a click on the scrim.
async function closeBy(page, dialog, how, way) {
  if (how === "Escape") return page.keyboard.press("Escape");
  if (how === "scrim") return page.mouse.click(4, 4);
  const button = dialog.getByRole("button", { name: how, exact: true });
  return way === "keyboard" ? button.press("Enter") : button.click();
}

// The dialogs a control opens, where that control is, and each one's ways to close.
const OPENED = [
  {
    name: "announcement",
    title: "服务器维护通知",
    view: "公告",
    opener: (page) => page.locator(".annitem", { hasText: "服务器维护通知" }),
    closes: ["我知道了", "scrim"],
  },
  {
    name: "about",
    title: "软件服务介绍",
    opener: (page) => page.getByRole("button", { name: /浏览器预览/ }),
    closes: ["关闭", "Escape", "scrim"],
  },
  {
    name: "installer",
    title: "下载《我的世界教育版》",
    view: "设置",
    opener: (page) => page.getByRole("button", { name: "下载教育版安装包" }),
    closes: ["关闭", "scrim"],
  },
  {
    name: "booking",
    title: "预约 · 1对3 外教带玩",
    view: "在线预约",
    prepare: (page) => page.getByRole("tablist", { name: "选择日期" }).getByRole("tab", { name: /周五/ }).click(),
    opener: (page) =>
      page.locator(".booking__slot", { hasText: "1对3 外教带玩" }).getByRole("button", { name: "预约", exact: true }),
    closes: ["取消", "Escape", "scrim"],
  },
  {
    name: "refund",
    title: "取消这次付费预约？",
    view: "在线预约",
    prepare: (page) => page.getByRole("tab", { name: "我的预约" }).click(),
    opener: (page) => page.getByRole("button", { name: "取消预约" }),
    closes: ["保留预约", "scrim"],
  },
];

describe("a dialog gives the focus back when it closes", () => {
  it("to the control that opened it, however it was pressed and however the dialog closed", async () => {
    const { context, page, problems, violations } = await openPage(env.browser, env.server.url);
    try {
      await page.clock.setFixedTime(MONDAY_MORNING);
      await page.addInitScript(clicksKeepFocus);
      await page.goto(env.server.url);
      await signInPreview(page);
      const failures = [];
      for (const entry of OPENED) {
        if (entry.view) await nav(page, entry.view);
        await entry.prepare?.(page);
        const opener = entry.opener(page);
        await opener.waitFor();
        await remember(opener);
        for (const way of Object.keys(OPEN)) {
          for (const how of entry.closes) {
            await OPEN[way](page, opener);
            const dialog = page.getByRole("dialog", { name: entry.title });
            await dialog.waitFor();
            await closeBy(page, dialog, how, way);
            await dialog.waitFor({ state: "detached" });
            await page.waitForTimeout(50);
            if (!(await onOpener(page))) failures.push(`${entry.name}, ${way}, ${how}: ${await focused(page)}`);
          }
        }
      }
      assert.deepEqual(failures, []);
      assert.deepEqual(await violations(), []);
      assert.deepEqual(problems, []);
    } finally {
      await context.close();
    }
  });

  // A dialog that opens by itself returns the focus to where the user was, or to the view's heading
  // when nothing there holds it (the sign-in form that was pressed last is gone).
  for (const entry of [
    {
      name: "a remote message",
      query: "?demo-remote=message",
      title: "老师提醒",
      closes: ["知道了", "Escape", "scrim"],
      at: "公告",
    },
    { name: "an update offer", query: "?demo-update", title: "青屿知学 2.1.0 已发布", closes: ["稍后", "Escape", "scrim"] },
  ]) {
    it(`to where the user was when ${entry.name} opened by itself`, async () => {
      for (const how of entry.closes) {
        const { context, page } = await openPage(env.browser, env.server.url);
        try {
          await page.goto(env.server.url + entry.query);
          await signInPreview(page);
          let expected = "heading 1 网络链路待优化";
          if (entry.at) {
            await page.getByRole("navigation").getByRole("button", { name: new RegExp(`^${entry.at}`) }).focus();
            expected = await focused(page);
          }
          const dialog = page.getByRole("dialog", { name: entry.title });
          await dialog.waitFor({ timeout: 6000 });
          await closeBy(page, dialog, how, "keyboard");
          await dialog.waitFor({ state: "detached" });
          await page.waitForTimeout(50);
          assert.equal(await focused(page), expected, `${entry.name} closed by ${how}`);
        } finally {
          await context.close();
        }
      }
    });
  }
});

// A week with one free lesson on the Monday morning of the clock; once booked, it is the user's.
const lesson = (mine) => ({
  id: 1,
  dayOfWeek: 1,
  startTime: "19:00",
  endTime: "19:50",
  title: "外教带玩",
  tier: "native",
  tierLabel: "外教带玩",
  feeCny: null,
  capacity: 4,
  booked: mine ? 1 : 0,
  mine,
});
const week = (mine) => ({
  weekStart: "2026-01-05",
  slots: [lesson(mine)],
  permission: { canBook: true, windowOpen: true, windowLabel: "每周日 08:00-23:00", weekCount: mine ? 1 : 0, weekLimit: 3 },
  balanceCny: null,
});

async function bookFreeLesson(page, way) {
  const book = page.getByRole("button", { name: "预约", exact: true });
  await book.waitFor();
  await remember(book);
  await OPEN[way](page, book);
  const dialog = page.getByRole("dialog", { name: "预约 · 外教带玩" });
  await dialog.getByLabel("孩子姓名 / 昵称").fill("小雨");
  await dialog.getByLabel("孩子的账户").fill("xiaoyu01");
  await dialog.getByLabel("联系电话").fill("13800138000");
  await dialog.getByRole("checkbox").check();
  const submit = dialog.getByRole("button", { name: "确认预约" });
  await (way === "keyboard" ? submit.press("Enter") : submit.click());
  return dialog;
}

// The error a field is described by, when it is marked invalid.
const fieldError = (field) =>
  field.evaluate((el) => {
    if (el.getAttribute("aria-invalid") !== "true") return null;
    const ids = (el.getAttribute("aria-describedby") ?? "").split(/\s+/).filter(Boolean);
    return ids.map((id) => document.getElementById(id)?.textContent ?? `missing #${id}`).join(" ");
  });

it("the focus moves to the view's heading when the slot that opened the booking dialog goes", async () => {
  for (const way of Object.keys(OPEN)) {
    const { context, page } = await openPage(env.browser, env.server.url, {
      init: signedInHost,
      initArg: { week: week(false), weekBooked: week(true) },
    });
    try {
      await page.clock.setFixedTime(MONDAY_MORNING);
      await page.addInitScript(clicksKeepFocus);
      await page.goto(env.server.url);
      await nav(page, "在线预约");
      const dialog = await bookFreeLesson(page, way);
      await dialog.waitFor({ state: "detached" });
      await page.locator(".booking__badge").waitFor();
      await page.waitForTimeout(100);
      assert.equal(await focused(page), "heading 1 在线预约", `opened by ${way}`);
    } finally {
      await context.close();
    }
  }
});

describe("a refused form keeps the focus", () => {
  it("a refused sign-in leaves the focus on the first field, which the error describes", async () => {
    const { context, page, problems, violations } = await openPage(env.browser, env.server.url);
    try {
      await page.addInitScript(clicksKeepFocus);
      await page.goto(env.server.url);
      const account = page.getByLabel("邮箱");
      const phone = page.getByLabel("手机号");
      await account.fill("student@example.com");
      await phone.fill("1380");
      // By the button, then again by Enter in the phone field: each refusal puts the focus back.
      const button = page.getByRole("button", { name: "登录", exact: true });
      for (const submit of [() => button.click(), () => phone.press("Enter")]) {
        await submit();
        await page.getByRole("button", { name: "正在验证…" }).waitFor();
        await button.waitFor();
        await page.waitForTimeout(50);
        assert.equal(await focused(page), "input 邮箱");
        assert.equal(await fieldError(account), "账户与手机号不匹配，请确认后重试。");
      }
      assert.equal(await page.getByRole("alert").textContent(), "账户与手机号不匹配，请确认后重试。");
      assert.deepEqual(await violations(), []);
      assert.deepEqual(problems, []);
    } finally {
      await context.close();
    }
  });

  it("a refused connection of the booking account leaves the focus on its phone field, which the error describes", async () => {
    for (const way of Object.keys(OPEN)) {
      const { context, page } = await openPage(env.browser, env.server.url, {
        init: signedInHost,
        initArg: { week: week(false), connectError: "BOOKING_AUTH:邮箱或手机号不正确" },
      });
      try {
        await page.clock.setFixedTime(MONDAY_MORNING);
        await page.addInitScript(clicksKeepFocus);
        await page.goto(env.server.url);
        await nav(page, "在线预约");
        const card = page.locator(".booking__connect");
        const phone = card.getByPlaceholder("11 位手机号");
        await phone.fill("1380");
        await OPEN[way](page, card.getByRole("button", { name: "连接" }));
        await card.getByRole("alert").waitFor();
        await page.waitForTimeout(50);
        assert.equal(await focused(page), "input 11 位手机号", `submitted by ${way}`);
        assert.equal(await fieldError(phone), "邮箱或手机号不正确");
      } finally {
        await context.close();
      }
    }
  });

  it("a refused booking leaves the focus on the form's first field, which the error describes", async () => {
    const refusal = "无法连接到约课平台，请检查网络后重试。";
    for (const way of Object.keys(OPEN)) {
      const { context, page } = await openPage(env.browser, env.server.url, {
        init: signedInHost,
        initArg: { week: week(false), bookingError: refusal },
      });
      try {
        await page.clock.setFixedTime(MONDAY_MORNING);
        await page.addInitScript(clicksKeepFocus);
        await page.goto(env.server.url);
        await nav(page, "在线预约");
        const dialog = await bookFreeLesson(page, way);
        await dialog.getByRole("alert").filter({ hasText: refusal }).waitFor();
        await page.waitForTimeout(50);
        assert.equal(await focused(page), "input 孩子姓名 / 昵称", `submitted by ${way}`);
        assert.equal(await fieldError(dialog.getByLabel("孩子姓名 / 昵称")), refusal);
      } finally {
        await context.close();
      }
    }
  });
});

it("after 退出登录 the focus is in the sign-in form", async () => {
  for (const way of Object.keys(OPEN)) {
    const { context, page } = await openPage(env.browser, env.server.url);
    try {
      await page.addInitScript(clicksKeepFocus);
      await page.goto(env.server.url);
      await signInPreview(page);
      await OPEN[way](page, page.getByRole("button", { name: "退出登录" }));
      await page.getByRole("heading", { name: "登录", level: 1 }).waitFor();
      await page.waitForTimeout(50);
      assert.equal(await focused(page), "input 邮箱", `signed out by ${way}`);
    } finally {
      await context.close();
    }
  }
});

// The overview's status title is re-created whenever its text changes: here as the first status
// arrives after the sign-in, and twice as a probe (pressed by a click that leaves the focus) runs.
it("after 登录 the focus is on the overview's heading, and stays on it as the heading changes", async () => {
  for (const way of Object.keys(OPEN)) {
    const { context, page } = await openPage(env.browser, env.server.url);
    try {
      await page.addInitScript(clicksKeepFocus);
      await page.goto(env.server.url);
      await page.getByLabel("邮箱").fill("student@example.com");
      await page.getByLabel("手机号").fill("138 0013 8000");
      await OPEN[way](page, page.getByRole("button", { name: "登录", exact: true }));
      const heading = page.getByRole("heading", { name: "网络链路待优化", level: 1 });
      await heading.waitFor();
      await page.waitForTimeout(50);
      assert.equal(await focused(page), "heading 1 网络链路待优化", `signed in by ${way}`);
      await page.getByRole("button", { name: "重新检测", exact: true }).click();
      await page.getByRole("heading", { name: "正在检测网络质量", level: 1 }).waitFor();
      await heading.waitFor();
      await page.waitForTimeout(50);
      assert.equal(await focused(page), "heading 1 网络链路待优化", `signed in by ${way}, after a probe`);
    } finally {
      await context.close();
    }
  }
});

// A free booking goes at once, without a dialog, and its row with it.
it("a booking cancelled at once from 我的预约 leaves the focus on the view's heading", async () => {
  const { startTime, endTime, title, tierLabel, feeCny } = lesson(true);
  const booking = (id, dayOfWeek) => ({
    id,
    weekStart: "2026-01-05",
    dayOfWeek,
    startTime,
    endTime,
    title,
    tierLabel,
    feeCny,
    childName: "小雨",
    meetingUrl: "",
    channelPassword: "",
  });
  for (const way of Object.keys(OPEN)) {
    const { context, page } = await openPage(env.browser, env.server.url, {
      init: signedInHost,
      initArg: { week: week(false), mine: [booking(1, 1), booking(2, 2)] },
    });
    try {
      await page.clock.setFixedTime(MONDAY_MORNING);
      await page.addInitScript(clicksKeepFocus);
      await page.goto(env.server.url);
      await nav(page, "在线预约");
      await page.getByRole("tab", { name: "我的预约" }).click();
      const rows = page.locator(".booking__slot");
      await rows.nth(1).waitFor();
      await OPEN[way](page, rows.first().getByRole("button", { name: "取消预约" }));
      await page.waitForFunction(() => document.querySelectorAll(".booking__slot").length === 1);
      await page.waitForTimeout(100);
      assert.equal(await focused(page), "heading 1 在线预约", `cancelled by ${way}`);
    } finally {
      await context.close();
    }
  }
});

// The design's focus marks where the focus comes back, keyboard only, in the smallest and the
// default window at 100 % and 130 %; the pictures are for a person to look at.
it("the focus shows its mark after a refusal and after a dialog closed by Escape", async () => {
  // The outline is 2 px, snapped to whole device pixels under the interface scale's zoom.
  const mark = (page) =>
    page.evaluate(() => {
      const s = getComputedStyle(document.activeElement);
      if (s.outlineStyle === "solid" && parseFloat(s.outlineWidth) >= 1.5) return "outline";
      return s.boxShadow !== "none" ? "ring" : "none";
    });
  for (const viewport of [{ width: 900, height: 600 }, { width: 1100, height: 720 }]) {
    for (const scale of [null, "1.3"]) {
      const name = `focus-${viewport.width}x${viewport.height}-${scale ? 130 : 100}`;
      const { context, page } = await openPage(env.browser, env.server.url, {
        viewport,
        init: (s) => s && localStorage.setItem("ovix:ui-scale", s),
        initArg: scale,
      });
      try {
        await page.clock.setFixedTime(MONDAY_MORNING);
        await page.goto(env.server.url);
        await page.getByLabel("邮箱").fill("student@example.com");
        await page.getByLabel("手机号").fill("1380");
        await page.getByLabel("手机号").press("Enter");
        await page.getByRole("alert").waitFor();
        await settle(page);
        assert.deepEqual([await focused(page), await mark(page)], ["input 邮箱", "ring"], `${name}: refused`);
        await page.screenshot({ path: shot(`${name}-sign-in-refused`) });

        await page.getByLabel("手机号").fill("138 0013 8000");
        await page.getByLabel("手机号").press("Enter");
        await page.getByRole("navigation").getByRole("button", { name: "在线预约" }).press("Enter");
        await page.getByRole("tablist", { name: "选择日期" }).getByRole("tab", { name: /周五/ }).press("Enter");
        await OPENED.find((d) => d.name === "booking").opener(page).press("Enter");
        await page.getByRole("dialog").waitFor();
        await page.keyboard.press("Escape");
        await page.getByRole("dialog").waitFor({ state: "detached" });
        await settle(page);
        const where = [await focused(page), await mark(page)];
        assert.deepEqual(where, ["button 预约", "outline"], `${name}: booking closed`);
        await page.screenshot({ path: shot(`${name}-booking-closed`) });
      } finally {
        await context.close();
      }
    }
  }
});
