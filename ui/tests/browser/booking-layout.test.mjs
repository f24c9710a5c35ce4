import { it } from "node:test";
import assert from "node:assert/strict";
import { openPage, settle, shot, signInPreview, useBrowser } from "./harness.mjs";

// The Monday of a week whose dates are as wide as they get (12/29 to 1/4), before its lessons.
const WIDE_DATES_MONDAY = new Date("2025-12-29T09:00:00+08:00");

const env = useBrowser();

const SIZES = [
  { width: 900, height: 600, scale: "1" },
  { width: 900, height: 600, scale: "1.3" },
  { width: 1100, height: 720, scale: "1" },
  { width: 1100, height: 720, scale: "1.3" },
];

// How the week tab lies out: each day against the strip's visible box and the window, each day's
// texts against the day's inner (padded) box, and the custom lesson's line against its own box.
const measure = () => {
  const strip = document.querySelector(".booking__days");
  const s = strip.getBoundingClientRect();
  const days = [...strip.querySelectorAll(".booking__day")].map((day) => {
    const r = day.getBoundingClientRect();
    const st = getComputedStyle(day);
    const inner = {
      left: r.left + parseFloat(st.borderLeftWidth) + parseFloat(st.paddingLeft),
      right: r.right - parseFloat(st.borderRightWidth) - parseFloat(st.paddingRight),
    };
    const texts = [...day.children].map((t) => {
      const tr = t.getBoundingClientRect();
      // Room to spare on both sides: at least 4 px between a text and the tile's border.
      const room = Math.min(tr.left - (r.left + 1), r.right - 1 - tr.right);
      return { text: t.textContent, room: Math.round(room * 10) / 10, fits: tr.left >= inner.left - 0.5 && tr.right <= inner.right + 0.5 };
    });
    const seen = r.left >= s.left - 0.5 && r.right <= s.right + 0.5 && r.left >= 0 && r.right <= window.innerWidth + 0.5;
    return { name: day.querySelector(".booking__dayName").textContent, seen, texts, top: Math.round(r.top) };
  });
  const line = document.querySelector(".booking__custom .booking__slotSub");
  const custom = { text: line.textContent, cut: line.scrollWidth > line.clientWidth + 1 || line.textContent !== line.innerText.replace(/\n/g, "") };
  return { days, custom, scrolls: strip.scrollWidth > strip.clientWidth + 1 };
};

it("the day strip shows all seven days with room around their texts at 900 × 600 and 1100 × 720, 100 % and 130 %", async () => {
  const faults = [];
  for (const { width, height, scale } of SIZES) {
    const what = `${width}×${height} at ${scale}`;
    const { context, page, problems } = await openPage(env.browser, env.server.url, {
      viewport: { width, height },
      init: (s) => localStorage.setItem("ovix:ui-scale", s),
      initArg: scale,
    });
    try {
      await page.clock.setFixedTime(WIDE_DATES_MONDAY);
      await page.goto(env.server.url);
      await signInPreview(page);
      await page.getByRole("navigation").getByRole("button", { name: /^在线预约/ }).click();
      await page.locator(".booking__day").first().waitFor();
      await settle(page);
      await page.screenshot({ path: shot(`booking-days-${width}x${height}-${scale}`) });
      const m = await page.evaluate(measure);
      assert.equal(m.days.length, 7, what);
      for (const d of m.days) {
        if (!d.seen) faults.push(`${what}: ${d.name} is not fully in view`);
        for (const t of d.texts) {
          if (!t.fits || t.room < 4) faults.push(`${what}: "${t.text}" of ${d.name} lies ${t.room}px from its tile's edge`);
        }
      }
      if (m.scrolls) faults.push(`${what}: the strip scrolls`);
      // One row, or two when the days wrap: never a column of seven that pushes the list away.
      if (new Set(m.days.map((d) => d.top)).size > 2) faults.push(`${what}: the days take more than two rows`);
      if (m.custom.cut) faults.push(`${what}: the custom lesson's line is cut`);
      assert.deepEqual(problems, []);
    } finally {
      await context.close();
    }
  }
  assert.deepEqual(faults, []);
});
