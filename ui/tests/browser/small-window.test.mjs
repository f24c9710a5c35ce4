import { it } from "node:test";
import assert from "node:assert/strict";
import { openPage, settle, shot, signInPreview, useBrowser } from "./harness.mjs";
import { forEachDialog } from "./dialogs.mjs";

const env = useBrowser();
const SMALL = { width: 900, height: 600 };

const withScale = (scale) => `localStorage.setItem("ovix:ui-scale", "${scale}")`;

// The control can be brought into the window by scrolling the containers that are meant to scroll
// (never the page itself, never a clipped box), and then a pointer at its centre reaches it.
async function assertReachable(page, locator, what) {
  await locator.scrollIntoViewIfNeeded();
  const report = await locator.evaluate((el) => {
    const clipped = [];
    for (let a = el.parentElement; a; a = a.parentElement) {
      const style = getComputedStyle(a);
      const scrolls = (v) => v === "auto" || v === "scroll";
      if (a.scrollTop > 0 && !scrolls(style.overflowY)) clipped.push(a.className || a.tagName);
      if (a.scrollLeft > 0 && !scrolls(style.overflowX)) clipped.push(a.className || a.tagName);
    }
    const page = document.scrollingElement;
    const r = el.getBoundingClientRect();
    const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
    return {
      clipped,
      pageScrolls: page.scrollHeight > page.clientHeight || page.scrollTop > 0,
      hit: hit !== null && (hit === el || el.contains(hit)),
    };
  });
  const box = await locator.boundingBox();
  const vp = page.viewportSize();
  const inside = box && box.x >= 0 && box.y >= 0 && box.x + box.width <= vp.width + 0.5 && box.y + box.height <= vp.height + 0.5;
  assert.ok(inside, `${what} lies outside the window: ${JSON.stringify(box)}`);
  assert.deepEqual(report.clipped, [], `${what} is reached only by scrolling a clipped box`);
  assert.equal(report.pageScrolls, false, `${what}: the page itself scrolls`);
  assert.equal(report.hit, true, `${what} is covered`);
}

// Every box inside `root` whose content is taller than the box says so, and stops saying it at the end.
async function assertScrollCues(root, what) {
  const states = await root.evaluate(async (el) => {
    const frame = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    const out = [];
    const scrolling = [el, ...el.querySelectorAll("*")].filter(
      (b) => ["auto", "scroll"].includes(getComputedStyle(b).overflowY) && b.scrollHeight > b.clientHeight + 1,
    );
    for (const b of scrolling) {
      b.scrollTop = 0;
      await frame();
      const mask = (s) => s.maskImage || s.webkitMaskImage || "none";
      const top = { below: b.hasAttribute("data-more-below"), above: b.hasAttribute("data-more-above"), mask: mask(getComputedStyle(b)) };
      b.scrollTop = b.scrollHeight;
      await frame();
      const end = { below: b.hasAttribute("data-more-below"), above: b.hasAttribute("data-more-above") };
      b.scrollTop = 0;
      await frame();
      out.push({ name: b.className, top, end });
    }
    return out;
  });
  for (const s of states) {
    assert.equal(s.top.below, true, `${what}: ${s.name} does not show that more follows`);
    assert.notEqual(s.top.mask, "none", `${what}: ${s.name} draws no cue`);
    assert.equal(s.top.above, false, `${what}: ${s.name} at its top`);
    assert.deepEqual(s.end, { below: false, above: true }, `${what}: ${s.name} at its end`);
  }
  return states.length;
}

it("at 900 × 600 every navigation entry, the sign-out button and the version stay reachable from 85 % to 130 %", async () => {
  const { context, page, problems, violations } = await openPage(env.browser, env.server.url, { viewport: SMALL, init: withScale("0.85") });
  try {
    await page.goto(env.server.url);
    await signInPreview(page);
    const nav = page.getByRole("navigation");
    for (const scale of ["0.85", "1", "1.15", "1.3"]) {
      // The shortcut moves the scale by 5 % at a time.
      const stored = () => page.evaluate(() => localStorage.getItem("ovix:ui-scale") ?? "1");
      for (let i = 0; i < 10 && (await stored()) !== scale; i += 1) await page.keyboard.press("Control+=");
      assert.equal(await stored(), scale);
      await settle(page);
      for (const label of ["概览", "在线预约", "公告", "更新", "我的账户", "设置"])
        await assertReachable(page, nav.getByRole("button", { name: new RegExp(`^${label}`) }), `${label} at ${scale}`);
      await assertReachable(page, page.getByRole("button", { name: "退出登录" }), `退出登录 at ${scale}`);
      await assertReachable(page, page.getByRole("button", { name: /浏览器预览/ }), `the version at ${scale}`);
      await assertScrollCues(page.locator(".sidebar"), `sidebar at ${scale}`);
    }
    await nav.evaluate((n) => (n.scrollTop = 0));
    await settle(page);
    await page.screenshot({ path: shot("small-overview-130") });
    assert.deepEqual(await violations(), []);
    assert.deepEqual(problems, []);
  } finally {
    await context.close();
  }
});

it("at 1100 × 720 and 130 % the navigation keeps clear of the sidebar's foot", async () => {
  const { context, page } = await openPage(env.browser, env.server.url, { init: withScale("1.3") });
  try {
    await page.goto(env.server.url);
    await signInPreview(page);
    await settle(page);
    const gap = await page.evaluate(() => {
      const nav = document.querySelector(".nav").getBoundingClientRect();
      const foot = document.querySelector(".sidebar__foot").getBoundingClientRect();
      return foot.top - nav.bottom;
    });
    assert.ok(gap >= 12, `the navigation ends ${gap}px above the foot`);
  } finally {
    await context.close();
  }
});

it("at 900 × 600 and 130 % each dialog's primary button is reachable and its scrolling boxes say so", async () => {
  const seen = [];
  await forEachDialog(env, { viewport: SMALL, init: withScale("1.3") }, async (page, dialog, entry) => {
    seen.push(entry.name);
    await page.screenshot({ path: shot(`small-dialog-${entry.name}`) });
    await assertScrollCues(dialog, entry.name);
    if (entry.name === "about") {
      // Its body takes at most 46 % of the window, whatever the scale.
      const body = await dialog.locator(".about__body").boundingBox();
      assert.ok(body.height <= 0.46 * SMALL.height + 1, `the about body is ${body.height}px high`);
    }
    await assertReachable(page, dialog.getByRole("button", { name: entry.primary, exact: true }), `${entry.name}: ${entry.primary}`);
    if (entry.close) await assertReachable(page, dialog.getByRole("button", { name: entry.close, exact: true }), `${entry.name}: ${entry.close}`);
  });
  assert.equal(seen.length, 7);
});

// The page the default window of 1100 × 720 gives: all of it where the title bar lies over the page,
// 46 px less under a GTK header bar.
const DEFAULT_PAGES = [
  { width: 1100, height: 720 },
  { width: 1100, height: 674 },
];

// Where a sidebar control lies: inside the window, inside the part of the navigation that shows,
// and not covered by anything.
const placeInSidebar = (locator) =>
  locator.evaluate((el) => {
    const r = el.getBoundingClientRect();
    const nav = document.querySelector(".nav");
    const shown = nav.contains(el) ? nav.getBoundingClientRect() : { top: -Infinity, bottom: Infinity };
    const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
    return {
      inWindow: r.top >= -0.5 && r.bottom <= innerHeight + 0.5,
      inNav: r.top >= shown.top - 0.5 && r.bottom <= shown.bottom + 0.5,
      hit: hit !== null && (hit === el || el.contains(hit)),
    };
  });

it("at 130 % the default window shows every navigation entry and the sidebar's foot without scrolling", async () => {
  for (const viewport of DEFAULT_PAGES) {
    const { context, page } = await openPage(env.browser, env.server.url, { viewport, init: withScale("1.3") });
    try {
      await page.goto(env.server.url);
      await signInPreview(page);
      await settle(page);
      const size = `${viewport.width} × ${viewport.height}`;
      const nav = page.getByRole("navigation");
      const overflow = await nav.evaluate((n) => n.scrollHeight - n.clientHeight);
      assert.ok(overflow <= 1, `${size}: the navigation is ${overflow}px taller than its box`);
      const controls = [
        ...["概览", "在线预约", "公告", "更新", "我的账户", "设置"].map((l) => [l, nav.getByRole("button", { name: new RegExp(`^${l}`) })]),
        ["退出登录", page.getByRole("button", { name: "退出登录" })],
        ["the version", page.getByRole("button", { name: /浏览器预览/ })],
      ];
      for (const [what, locator] of controls)
        assert.deepEqual(await placeInSidebar(locator), { inWindow: true, inNav: true, hit: true }, `${size}: ${what}`);
      await page.screenshot({ path: shot(`sidebar-130-${viewport.width}x${viewport.height}`) });
    } finally {
      await context.close();
    }
  }
});

it("down to 900 × 600 at 130 % the current navigation entry is always in view", async () => {
  // The last page is shorter than the application's window allows, as the preview page may be in a
  // browser: there the navigation scrolls, and the current entry must be scrolled into view.
  for (const viewport of [SMALL, { width: 1000, height: 640 }, DEFAULT_PAGES[1], { width: 900, height: 420 }]) {
    const { context, page } = await openPage(env.browser, env.server.url, { viewport, init: withScale("1.3") });
    try {
      await page.goto(env.server.url);
      await signInPreview(page);
      await settle(page);
      const size = `${viewport.width} × ${viewport.height}`;
      const nav = page.getByRole("navigation");
      const current = nav.locator('[aria-current="page"]');
      const inView = async (what) => {
        await settle(page);
        assert.deepEqual(await placeInSidebar(current), { inWindow: true, inNav: true, hit: true }, `${size}: ${what}`);
      };
      // Views reached from the overview's links, with the navigation scrolled to its top.
      await nav.evaluate((n) => (n.scrollTop = 0));
      await page.getByRole("button", { name: "网络详情" }).click();
      await page.getByRole("tab", { name: "网络诊断", selected: true }).waitFor();
      await inView("设置 opened from 网络详情");
      await nav.getByRole("button", { name: /^概览/ }).click();
      await nav.evaluate((n) => (n.scrollTop = 0));
      await page.getByRole("button", { name: "查看权益" }).click();
      await page.getByRole("heading", { name: "账户信息" }).waitFor();
      await inView("我的账户 opened from 查看权益");
      // The scale growing from 100 % while the last entry is current.
      await nav.getByRole("button", { name: /^设置/ }).click();
      await page.keyboard.press("Control+0");
      await page.waitForFunction(() => localStorage.getItem("ovix:ui-scale") === null);
      await nav.evaluate((n) => (n.scrollTop = 0));
      for (let i = 0; i < 6; i += 1) await page.keyboard.press("Control+=");
      await page.waitForFunction(() => localStorage.getItem("ovix:ui-scale") === "1.3");
      await inView("设置 after the scale grew to 130 %");
    } finally {
      await context.close();
    }
  }
});
