import { BOOT_ERROR_ID } from "./boot-error";

const SELECTABLE = `input, textarea, [contenteditable="true"], [data-selectable], #${BOOT_ERROR_ID}`;
export const SCROLL_MARK_MS = 700;

function allowsNativeBehaviour(target: EventTarget | null): boolean {
  const el = target instanceof Element ? target : target instanceof Node ? target.parentElement : null;
  return !!el?.closest(SELECTABLE);
}

// Make the page behave like a native window: no context menu or dragging outside fields, and
// scrollbars that show while an element scrolls.
export function installChromeGuards(doc: Document = document): void {
  doc.addEventListener("contextmenu", (e) => {
    if (!allowsNativeBehaviour(e.target)) e.preventDefault();
  });
  doc.addEventListener("dragstart", (e) => {
    if (!allowsNativeBehaviour(e.target)) e.preventDefault();
  });
  const timers = new WeakMap<Element, number>();
  doc.addEventListener(
    "scroll",
    (e) => {
      const el = e.target instanceof Element ? e.target : doc.scrollingElement;
      if (!el) return;
      if (!el.hasAttribute("data-scrolling")) el.setAttribute("data-scrolling", "");
      const previous = timers.get(el);
      if (previous !== undefined) window.clearTimeout(previous);
      timers.set(
        el,
        window.setTimeout(() => {
          timers.delete(el);
          el.removeAttribute("data-scrolling");
        }, SCROLL_MARK_MS),
      );
    },
    { capture: true, passive: true },
  );
}
