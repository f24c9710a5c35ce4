import { describe, it } from "node:test";
import assert from "node:assert/strict";
import { openPage, signedInHost, useBrowser } from "./harness.mjs";

const env = useBrowser();
const N = 10_000;

// N announcements, all unread, and a connected booking account whose week far ahead has N open
// slots on Monday, at start times that repeat.
const slotTime = (i) => `${String(8 + (i % 12)).padStart(2, "0")}:${String((i * 7) % 60).padStart(2, "0")}`;
const levels = ["info", "warn", "critical"];
const data = {
  announcements: Array.from({ length: N }, (_, i) => ({
    id: i + 1,
    title: `公告 ${i + 1}`,
    body: "正文",
    format: "markdown",
    level: levels[i % 3],
    updatedAt: "2026-01-05T18:04:05",
    read: false,
  })),
  week: {
    weekStart: "2099-01-05",
    slots: Array.from({ length: N }, (_, i) => ({
      id: i + 1,
      dayOfWeek: 1,
      startTime: slotTime(i),
      endTime: "23:00",
      title: `场次 ${i + 1}`,
      tier: "beginner",
      tierLabel: "引导开口场",
      feeCny: null,
      capacity: 6,
      booked: 2,
      mine: false,
    })),
    permission: { canBook: true, windowOpen: true, windowLabel: "", weekCount: 0, weekLimit: 3 },
    balanceCny: null,
  },
};

// The week lists Monday's slots by start time; equal times keep the backend's order.
const slotOrder = () =>
  Array.from({ length: N }, (_, i) => i)
    .sort((a, b) => (slotTime(a) < slotTime(b) ? -1 : slotTime(a) > slotTime(b) ? 1 : 0))
    .map((i) => `场次 ${i + 1}`);

// What the focused element belongs to: the text of `pick` inside its row, and the row's place.
const focusedRow = (page, rows, pick) =>
  page.evaluate(
    ([rows, pick]) => {
      const row = document.activeElement?.closest(rows);
      const place = row?.closest("[aria-posinset]");
      return row ? [row.querySelector(pick)?.textContent, Number(place?.getAttribute("aria-posinset"))] : null;
    },
    [rows, pick],
  );

// Presses `key` `times` times and answers the rows the focus met, in order.
async function walk(page, key, times, rows, pick) {
  const met = [];
  for (let k = 0; k < times; k++) {
    await page.keyboard.press(key);
    met.push(await focusedRow(page, rows, pick));
  }
  return met;
}

// The drawn rows stay few, each tells its place in the whole list, and in document order.
async function checkDrawn(page, rows) {
  const drawn = await page.evaluate((rows) => {
    const all = [...document.querySelectorAll(rows)];
    return all.map((r) => {
      const place = r.closest("[aria-posinset]");
      return [Number(place?.getAttribute("aria-posinset")), place?.getAttribute("aria-setsize"), place?.getAttribute("role")];
    });
  }, rows);
  assert.ok(drawn.length <= 120, `${drawn.length} rows drawn`);
  assert.ok(drawn.every(([, size, role]) => size === String(N) && role === "listitem"));
  const places = drawn.map(([p]) => p);
  assert.deepEqual(places, [...places].sort((a, b) => a - b));
  assert.equal(places[0], 1);
  assert.equal(places.at(-1), N);
}

// The drawn row at the middle of the main area (or just below it, past a gap), after scrolling
// the area to `fraction` of its range.
const rowAtMiddle = (page, fraction) =>
  page.evaluate(async (fraction) => {
    const main = document.querySelector(".main");
    main.scrollTo({ top: (main.scrollHeight - main.clientHeight) * fraction, behavior: "instant" });
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    const box = main.getBoundingClientRect();
    const middle = box.top + box.height / 2;
    const row = [...document.querySelectorAll("[aria-posinset]")].find((r) => r.getBoundingClientRect().bottom > middle);
    return row && row.getBoundingClientRect().top < middle + 100 ? Number(row.getAttribute("aria-posinset")) : null;
  }, fraction);

// Opens the view of the navigation item `nav` on the long lists, runs `body` once its first row of
// `rows` is there, and checks that nothing broke the page on the way.
async function onList(nav, rows, body) {
  const { context, page, problems, violations } = await openPage(env.browser, env.server.url, {
    init: signedInHost,
    initArg: data,
  });
  try {
    await page.goto(env.server.url);
    await page.getByRole("navigation").getByRole("button", { name: nav }).click();
    await page.locator(rows).first().waitFor();
    await body(page);
    assert.deepEqual(problems, []);
    assert.deepEqual(await violations(), []);
  } finally {
    await context.close();
  }
}

describe("long lists on the page", () => {
  it("10,000 announcements: a screenful or so is drawn, and Tab and Shift+Tab meet every row in order", () =>
    onList(/^公告/, ".annitem", async (page) => {
      assert.equal(await page.locator(".page__desc").innerText(), `共 ${N} 条，其中 ${N} 条未读。点任意一条查看详情。`);
      await checkDrawn(page, ".annitem");
      assert.match(await page.getByRole("list").getByRole("listitem").first().innerText(), /公告 1$/);

      await page.locator(".annitem").first().focus();
      const forth = await walk(page, "Tab", 60, ".annitem", ".annitem__title");
      assert.deepEqual(forth, Array.from({ length: 60 }, (_, k) => [`公告 ${k + 2}`, k + 2]));
      await checkDrawn(page, ".annitem");

      // Back from the button after the list: the last row, then on up.
      await page.getByRole("button", { name: "全部标为已读" }).focus();
      const back = await walk(page, "Shift+Tab", 60, ".annitem", ".annitem__title");
      assert.deepEqual(back, Array.from({ length: 60 }, (_, k) => [`公告 ${N - k}`, N - k]));
      await checkDrawn(page, ".annitem");

      // Spacers keep the list's height: the middle of the scroll range shows the middle rows.
      const middle = await rowAtMiddle(page, 0.5);
      assert.ok(Math.abs(middle - N / 2) < N * 0.02, `row ${middle} in the middle`);
      const end = await rowAtMiddle(page, 1);
      assert.ok(end > N - 10, `row ${end} at the end`);
      await checkDrawn(page, ".annitem");

      // Opening a row far down still opens its own announcement.
      await page.getByRole("button", { name: new RegExp(`公告 ${N - 2}$`) }).click();
      await page.getByRole("dialog", { name: `公告 ${N - 2}` }).waitFor();
    }));

  it("10,000 slots of one day: a screenful or so is drawn, and Tab and Shift+Tab meet every slot in order", () =>
    onList("在线预约", ".booking__slot", async (page) => {
      await checkDrawn(page, ".booking__slot");
      const order = slotOrder();
      const title = ([text, place]) => [text.split(" · ")[0], place];

      await page.locator(".booking__slot").first().getByRole("button", { name: "预约", exact: true }).focus();
      const forth = (await walk(page, "Tab", 40, ".booking__slot", ".booking__slotSub")).map(title);
      assert.deepEqual(forth, Array.from({ length: 40 }, (_, k) => [order[k + 1], k + 2]));

      // Back from the custom lesson link after the list.
      await page.locator(".booking__custom .link-btn").focus();
      const back = (await walk(page, "Shift+Tab", 40, ".booking__slot", ".booking__slotSub")).map(title);
      assert.deepEqual(back, Array.from({ length: 40 }, (_, k) => [order[N - 1 - k], N - k]));
      await checkDrawn(page, ".booking__slot");

      const middle = await rowAtMiddle(page, 0.5);
      assert.ok(Math.abs(middle - N / 2) < N * 0.02, `slot ${middle} in the middle`);
    }));
});
