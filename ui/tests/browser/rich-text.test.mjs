import { it } from "node:test";
import assert from "node:assert/strict";
import { openPage, shot, signedInHost, useBrowser } from "./harness.mjs";

const env = useBrowser();

// One hostile announcement in HTML and one in Markdown.
function hostileAnnouncements() {
  const body = [
    "<h2>升级说明</h2>",
    '<p style="position:fixed;inset:0;background:red" onclick="window.__pwned=1">正文</p>',
    "<script>window.__pwned = 1<\/script>",
    '<img src="/assets/missing.png" onerror="window.__pwned = 1">',
    '<iframe src="https://evil.example/"></iframe>',
    '<a href="javascript:window.__pwned=1">坏链接</a>',
    '<a href="https://example.com/help">帮助</a>',
    '<a href="mailto:help@example.com">邮件</a>',
    '<form action="https://evil.example"><input name="x"><button>提交</button></form>',
    '<svg><script>window.__pwned=1<\/script></svg>',
  ].join("");
  return [
    { id: 1, title: "恶意公告", body, format: "html", level: "critical", updatedAt: "2026-01-01T00:00:00.000Z", read: false },
    {
      id: 2,
      title: "恶意 Markdown",
      body: "[点我](javascript:alert(1))\n\n<img src=x onerror=alert(1)>\n\n| a | b |\n|---|---|\n| 1 | 2 |",
      format: "markdown",
      level: "info",
      updatedAt: "2026-01-02T00:00:00.000Z",
      read: false,
    },
  ];
}

it("a hostile announcement body is rendered inert", async () => {
  const { context, page, problems, violations } = await openPage(env.browser, env.server.url, {
    init: signedInHost,
    initArg: { announcements: hostileAnnouncements() },
  });
  try {
    await page.goto(env.server.url);
    await page.getByRole("navigation").getByRole("button", { name: /^公告/ }).click();
    await page.getByRole("button", { name: /恶意公告/ }).click();
    const prose = page.getByRole("dialog").locator(".prose");
    await prose.waitFor();
    const report = await prose.evaluate((el) => ({
      tags: [...el.querySelectorAll("*")].map((n) => n.tagName.toLowerCase()),
      attrs: [...el.querySelectorAll("*")].flatMap((n) => n.getAttributeNames()),
      links: [...el.querySelectorAll("a")].map((a) => [a.textContent, a.getAttribute("href"), a.target, a.rel]),
      text: el.textContent,
    }));
    for (const tag of ["script", "img", "iframe", "form", "input", "svg", "style"]) {
      assert.ok(!report.tags.includes(tag), `no <${tag}>`);
    }
    assert.ok(report.attrs.every((a) => ["href", "target", "rel"].includes(a)), report.attrs.join(","));
    assert.deepEqual(report.links, [
      ["坏链接", null, "_blank", "noopener noreferrer"],
      ["帮助", "https://example.com/help", "_blank", "noopener noreferrer"],
      ["邮件", "mailto:help@example.com", "_blank", "noopener noreferrer"],
    ]);
    assert.ok(report.text.includes("正文"));
    // A link whose address was removed reads as the text around it; a kept one looks like a link.
    const look = await prose.evaluate((el) => {
      const style = (node) => {
        const s = getComputedStyle(node);
        return [s.color, s.textDecorationLine, s.cursor];
      };
      const links = [...el.querySelectorAll("a")];
      return { bad: style(links[0]), good: style(links[1]), around: style(links[0].parentElement) };
    });
    assert.deepEqual(look.bad, look.around, "the link without an address");
    assert.notEqual(look.good[0], look.around[0], "a link keeps its colour");
    assert.equal(look.good[1], "underline");
    await prose.getByText("坏链接").click();
    await page.waitForTimeout(300);
    await page.screenshot({ path: shot("foundation-hostile-announcement") });
    assert.equal(await page.evaluate(() => window.__pwned), undefined);
    await page.getByRole("button", { name: "我知道了" }).click();

    await page.getByRole("button", { name: /恶意 Markdown/ }).click();
    const md = await page.getByRole("dialog").locator(".prose").evaluate((el) => ({
      img: el.querySelectorAll("img").length,
      cells: el.querySelectorAll("td").length,
      href: el.querySelector("a")?.getAttribute("href"),
    }));
    assert.deepEqual(md, { img: 0, cells: 2, href: null });
    assert.equal(await page.evaluate(() => window.__pwned), undefined);
    // The sanitiser parses the hostile text in an inert document, where the policy refuses its inline
    // handlers and styles before they are stripped: such refusals are expected, anything else is not.
    const unexpected = (await violations()).filter((v) => !/^(script|style)-src-attr inline /.test(v));
    assert.deepEqual(unexpected, []);
    assert.deepEqual(problems.filter((p) => !/Content Security Policy/.test(p)), []);
  } finally {
    await context.close();
  }
});

it("a fatal error shows the boot-error overlay, styled and text-only, under the policy", async () => {
  const init = () => {
    window.ovix = new Proxy(
      {},
      {
        get: (_t, name) => {
          if (name === "getSession") return () => Promise.reject(new Error("<b>会话</b> 查询崩溃"));
          if (typeof name === "string" && name.startsWith("on")) return () => () => undefined;
          return () => Promise.resolve({ ok: false, error: "x" });
        },
      },
    );
  };
  const { context, page, violations } = await openPage(env.browser, env.server.url, { init });
  try {
    await page.goto(env.server.url);
    const overlay = page.locator("#ovix-boot-error");
    await overlay.waitFor();
    const text = await overlay.innerText();
    assert.match(text, /^界面启动失败：未处理的异步异常/);
    assert.match(text, /<b>会话<\/b> 查询崩溃/);
    assert.equal(await overlay.locator("b").count(), 0);
    assert.equal(await overlay.evaluate((el) => getComputedStyle(el).position), "fixed");
    await page.screenshot({ path: shot("foundation-boot-error") });
    assert.deepEqual(await violations(), []);
  } finally {
    await context.close();
  }
});

// A link that marks itself as the dialog's start and names itself after the dialog's button.
const STEERING = '<a href="https://ok.example/phish" data-autofocus aria-label="我知道了">详情</a>';

it("content cannot take a dialog's first focus or borrow the name of its button", async () => {
  const cases = [
    {
      name: "announcement",
      data: { announcements: [{ id: 7, title: "活动", body: STEERING, format: "html", level: "info", updatedAt: "2026-01-01T00:00:00.000Z", read: false }] },
      open: async (page) => {
        await page.getByRole("navigation").getByRole("button", { name: /^公告/ }).click();
        await page.getByRole("button", { name: /活动/ }).click();
      },
      button: "我知道了",
    },
    ...[false, true].map((force) => ({
      name: force ? "forced update" : "update",
      data: { update: { status: "available", version: "3.0.0", percent: null, notes: `说明\n\n${STEERING}`, error: null, force } },
      open: async () => undefined,
      button: "立即更新",
    })),
  ];
  for (const c of cases) {
    const { context, page } = await openPage(env.browser, env.server.url, { init: signedInHost, initArg: c.data });
    try {
      await page.goto(env.server.url);
      await page.getByRole("navigation").waitFor();
      await c.open(page);
      const dialog = page.getByRole("dialog");
      await dialog.locator(".prose a").waitFor();
      const focused = await page.evaluate(() => [document.activeElement?.tagName, document.activeElement?.textContent]);
      assert.deepEqual(focused, ["BUTTON", c.button], c.name);
      assert.equal(await dialog.getByRole("link", { name: c.button }).count(), 0, c.name);
      const link = await dialog.locator(".prose a").evaluate((a) => a.getAttributeNames().sort());
      assert.deepEqual(link, ["href", "rel", "target"], c.name);
    } finally {
      await context.close();
    }
  }
});
