import { describe, it } from "node:test";
import assert from "node:assert/strict";
import { openPage, settle, shot, signInPreview, useBrowser } from "./harness.mjs";

const env = useBrowser();

describe("booking on the preview page", () => {
  it("pays for a slot through the browser page, keeps polling, and cancels the order", async () => {
    const { context, page, problems, violations } = await openPage(env.browser, env.server.url);
    try {
      // A Monday morning in China, so every sample slot of the week is still ahead; timers run normally.
      await page.clock.setFixedTime(new Date("2026-01-05T09:00:00+08:00"));
      await page.goto(env.server.url);
      await signInPreview(page);
      await page.getByRole("navigation").getByRole("button", { name: "在线预约" }).click();
      const days = page.getByRole("tablist", { name: "选择日期" });
      await days.waitFor();
      assert.equal(await days.getByRole("tab", { name: /今天/ }).getAttribute("aria-selected"), "true");
      assert.match(await page.locator(".booking__status").innerText(), /预约通道开放中/);
      await settle(page);
      await page.screenshot({ path: shot("booking-week"), fullPage: true });

      await days.getByRole("tab", { name: /周五/ }).click();
      const row = page.locator(".booking__slot", { hasText: "1对3 外教带玩" });
      await row.getByRole("button", { name: "预约", exact: true }).click();
      const dialog = page.getByRole("dialog", { name: "预约 · 1对3 外教带玩" });
      await dialog.waitFor();
      // The balance covers the fee, so the wallet comes first.
      assert.equal(await dialog.getByRole("radio").first().isChecked(), true);
      await dialog.getByLabel("孩子姓名 / 昵称").fill("小雨");
      await dialog.getByLabel("孩子的账户").fill("xiaoyu01");
      await dialog.getByLabel("联系电话").fill("13800138000");
      await dialog.getByText("支付宝", { exact: true }).click();
      const submit = dialog.getByRole("button", { name: "去支付 ¥49" });
      assert.equal(await submit.isDisabled(), true);
      await dialog.getByRole("checkbox").check();
      await settle(page);
      await page.screenshot({ path: shot("booking-dialog") });
      await submit.click();
      await dialog.getByRole("button", { name: "正在提交…" }).waitFor();

      await dialog.getByRole("heading", { name: "请在浏览器中完成支付" }).waitFor();
      assert.match(await dialog.innerText(), /应付 ¥49。付款完成后这里会自动确认/);
      await page.keyboard.press("Escape");
      await page.mouse.click(5, 5);
      // Several status answers ("pending") later the payment is still followed.
      await page.waitForTimeout(7_000);
      assert.equal(await dialog.getByRole("heading", { name: "请在浏览器中完成支付" }).count(), 1);
      await settle(page);
      await page.screenshot({ path: shot("booking-paying") });
      await dialog.getByRole("button", { name: "重新打开支付页" }).click();
      await dialog.getByRole("button", { name: "取消订单" }).click();

      await dialog.getByLabel("孩子的账户").waitFor();
      assert.equal(await dialog.getByLabel("孩子姓名 / 昵称").inputValue(), "小雨");
      assert.equal(await dialog.getByRole("alert").count(), 0);
      await dialog.getByRole("button", { name: "取消", exact: true }).click();
      await dialog.waitFor({ state: "detached" });

      // The own bookings and the refund confirmation of the sample paid booking.
      await page.getByRole("tab", { name: "我的预约" }).click();
      await page.getByRole("button", { name: "取消预约" }).click();
      const refund = page.getByRole("dialog", { name: "取消这次付费预约？" });
      await refund.waitFor();
      assert.match(await refund.innerText(), /预计退回\s*¥29\.82/);
      await settle(page);
      await page.screenshot({ path: shot("booking-refund") });
      await refund.getByRole("button", { name: "保留预约" }).click();
      await refund.waitFor({ state: "detached" });

      assert.deepEqual(await violations(), []);
      assert.deepEqual(problems, []);
    } finally {
      await context.close();
    }
  });
});
