import { it } from "node:test";
import assert from "node:assert/strict";
import { openPage, settle, shot, signInPreview, useBrowser } from "./harness.mjs";

const env = useBrowser();

// Records, in the page, every text the start/stop button shows and its width at that moment.
function recordToggle() {
  window.__toggle = [];
  const hero = document.querySelector(".hero");
  const note = () => {
    const b = hero.querySelector(".hero__actions button");
    const last = window.__toggle.at(-1);
    if (b && (!last || last[0] !== b.textContent)) window.__toggle.push([b.textContent, b.getBoundingClientRect().width]);
  };
  new MutationObserver(note).observe(hero, { subtree: true, childList: true, characterData: true });
  note();
}

it("after a start the cooldown counts down from 10 s and the button keeps its width", async () => {
  for (const { viewport, scale, name } of [
    { viewport: { width: 1400, height: 900 }, scale: "1", name: "cooldown-overview-1400" },
    { viewport: { width: 900, height: 600 }, scale: "1.3", name: "cooldown-overview-small-130" },
  ]) {
    const { context, page, problems, violations } = await openPage(env.browser, env.server.url, {
      viewport,
      init: `localStorage.setItem("ovix:ui-scale", "${scale}")`,
    });
    try {
      await page.goto(env.server.url);
      await signInPreview(page);
      await page.evaluate(recordToggle);
      await page.locator(".hero").getByRole("button", { name: "启动优化", exact: true }).click();
      await page.getByRole("button", { name: "停止优化（8s）" }).waitFor({ timeout: 15_000 });
      const shown = (await page.evaluate(() => window.__toggle)).filter(([text]) => text.startsWith("停止优化"));
      assert.deepEqual(
        shown.map(([text]) => text),
        ["停止优化（10s）", "停止优化（9s）", "停止优化（8s）"],
        `${name}: what the button read`,
      );
      assert.equal(shown[0][1], shown[1][1], `${name}: 10 s and 9 s give the same width`);
      await settle(page);
      await page.screenshot({ path: shot(name) });
      assert.deepEqual(await violations(), []);
      assert.deepEqual(problems, []);
    } finally {
      await context.close();
    }
  }
});
