// Where the keyboard focus goes when a form is refused and after a sign-out: into the form, never
// to the page's body.
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import { MONDAY_MORNING } from "./dialogs.mjs";
import { openPage, signedInHost, signInPreview, useBrowser } from "./harness.mjs";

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
    const name = a.getAttribute("aria-label") ?? (a.labels?.[0]?.textContent ?? a.textContent).trim();
    return `${a.tagName.toLowerCase()} ${name}`;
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
