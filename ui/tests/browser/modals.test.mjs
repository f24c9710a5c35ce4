import { it } from "node:test";
import assert from "node:assert/strict";
import { useBrowser } from "./harness.mjs";
import { forEachDialog } from "./dialogs.mjs";

const env = useBrowser();

const currentView = (page) =>
  page.evaluate(() => document.querySelector('.nav__item[aria-current="page"]')?.textContent ?? null);

// Controls behind the dialog that a pointer at their centre would reach.
const reachableBehind = (page) =>
  page.evaluate(() => {
    const dialogs = [...document.querySelectorAll('[role="dialog"]')];
    const behind = [...document.querySelectorAll("button, input, a, [tabindex]")].filter(
      (el) => !dialogs.some((d) => d.contains(el)),
    );
    return behind
      .filter((el) => {
        const r = el.getBoundingClientRect();
        if (r.width === 0 || r.height === 0) return false;
        const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
        return hit !== null && !dialogs.some((d) => d.contains(hit));
      })
      .map((el) => el.textContent.trim() || el.tagName);
  });

it("every dialog covers the whole window, and nothing behind it can be reached", async () => {
  const seen = [];
  await forEachDialog(env, {}, async (page, dialog, entry) => {
    seen.push(entry.name);
    const viewport = page.viewportSize();
    const scrim = await dialog.locator(".modal__scrim").boundingBox();
    assert.deepEqual(
      [scrim.x, scrim.y, scrim.width, scrim.height].map(Math.round),
      [0, 0, viewport.width, viewport.height],
      `${entry.name}: the scrim covers the window`,
    );
    assert.deepEqual(await reachableBehind(page), [], `${entry.name}: controls behind the scrim`);

    // The keyboard stays inside the dialog.
    for (let i = 0; i < 16; i += 1) {
      await page.keyboard.press("Tab");
      const outside = await page.evaluate(() => {
        const a = document.activeElement;
        if (!a || a === document.body) return null;
        return a.closest('[role="dialog"]') ? null : a.textContent.trim() || a.tagName;
      });
      assert.equal(outside, null, `${entry.name}: Tab reached ${outside}`);
    }

    // A click where the navigation shows through lands on the scrim, not on the navigation.
    const view = await currentView(page);
    const item = await page.locator(".nav__item", { hasText: "我的账户" }).boundingBox();
    await page.mouse.click(item.x + item.width / 2, item.y + item.height / 2);
    await page.waitForTimeout(150);
    assert.equal(await currentView(page), view, `${entry.name}: the view behind did not change`);
  });
  assert.equal(seen.length, 7);
});
