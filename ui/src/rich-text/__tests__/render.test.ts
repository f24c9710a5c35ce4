import { describe, expect, it } from "vitest";
import { renderRichText } from "../render";

function dom(html: string) {
  const el = document.createElement("div");
  el.innerHTML = html;
  return el;
}

describe("renderRichText", () => {
  it.each([
    ["a script element", '<p>hi</p><script>window.__pwned = 1</script>', "script"],
    ["an image", '<img src="x" onerror="window.__pwned = 1">', "img"],
    ["an iframe", '<iframe src="https://evil.example"></iframe>', "iframe"],
    ["a style element", "<style>body{display:none}</style><p>x</p>", "style"],
    ["a form", '<form action="https://evil.example"><input name="a"></form>', "form, input"],
    ["an svg", '<svg><script>alert(1)</script></svg>', "svg, script"],
  ])("removes %s", (_n, body, selector) => {
    const out = dom(renderRichText(body, "html"));
    expect(out.querySelector(selector)).toBeNull();
  });

  it("drops event handlers, styles, classes, data and aria attributes but keeps the text", () => {
    const out = dom(
      renderRichText(
        '<p onclick="x()" style="color:red" class="evil" id="i" data-autofocus data-selectable aria-label="我知道了" role="button">正文</p>',
        "html",
      ),
    );
    const p = out.querySelector("p")!;
    expect(p.textContent).toBe("正文");
    expect(p.getAttributeNames()).toEqual([]);
  });

  it.each([
    ["javascript:", '<a href="javascript:alert(1)">x</a>', null],
    ["JaVaScRiPt: with spaces", '<a href=" JaVaScRiPt:alert(1)">x</a>', null],
    ["data:", '<a href="data:text/html,hi">x</a>', null],
    ["relative", '<a href="/settings">x</a>', null],
    ["https", '<a href="https://example.com/a">x</a>', "https://example.com/a"],
    ["HTTP in capitals", '<a href="HTTP://example.com">x</a>', "HTTP://example.com"],
    ["mailto", '<a href="mailto:help@example.com">x</a>', "mailto:help@example.com"],
  ])("a %s link", (_n, body, href) => {
    const a = dom(renderRichText(body, "html")).querySelector("a")!;
    expect(a.textContent).toBe("x");
    expect(a.getAttribute("href")).toBe(href);
    expect(a.getAttribute("target")).toBe("_blank");
    expect(a.getAttribute("rel")).toBe("noopener noreferrer");
  });

  it("Markdown: single line breaks, tables, and raw HTML sanitised too", () => {
    const out = dom(
      renderRichText("第一行\n第二行\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\n<img src=x onerror=alert(1)>", "markdown"),
    );
    expect(out.querySelector("p br")).not.toBeNull();
    expect(out.querySelectorAll("table td")).toHaveLength(2);
    expect(out.querySelector("img")).toBeNull();
  });

  it("any other format is Markdown", () => {
    expect(renderRichText("**粗**", "text")).toContain("<strong>粗</strong>");
    expect(renderRichText("**粗**", "html")).toBe("**粗**");
  });
});
