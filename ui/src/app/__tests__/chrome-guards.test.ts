import { afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { installChromeGuards, SCROLL_MARK_MS } from "../chrome-guards";

beforeAll(() => installChromeGuards(document));
afterEach(() => vi.useRealTimers());

describe("chrome guards", () => {
  document.body.innerHTML = `
    <div id="plain"><span id="inner">text</span></div>
    <input id="field"><textarea id="area"></textarea>
    <div data-selectable><span id="sel">copy me</span></div>
    <div contenteditable="true" id="edit"></div>
    <div id="list"></div>`;

  it.each([
    ["plain text", "inner", true],
    ["an input", "field", false],
    ["a text area", "area", false],
    ["inside data-selectable", "sel", false],
    ["an editable element", "edit", false],
  ])("context menu and drag on %s suppressed: %s", (_n, id, suppressed) => {
    for (const type of ["contextmenu", "dragstart"]) {
      const e = new Event(type, { bubbles: true, cancelable: true });
      document.getElementById(id)!.dispatchEvent(e);
      expect(e.defaultPrevented).toBe(suppressed);
    }
  });

  it("marks a scrolling element until 700 ms after its last scroll", () => {
    vi.useFakeTimers();
    const list = document.getElementById("list")!;
    list.dispatchEvent(new Event("scroll"));
    expect(list.hasAttribute("data-scrolling")).toBe(true);
    vi.advanceTimersByTime(SCROLL_MARK_MS - 100);
    list.dispatchEvent(new Event("scroll"));
    vi.advanceTimersByTime(SCROLL_MARK_MS - 100);
    expect(list.getAttribute("data-scrolling")).toBe("");
    vi.advanceTimersByTime(200);
    expect(list.hasAttribute("data-scrolling")).toBe(false);
  });
});
