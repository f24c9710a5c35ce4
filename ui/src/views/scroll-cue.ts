import { useCallback } from "react";

const CONTROLS = "a[href], button, input, select, textarea, [tabindex]";

// Scrollbars show only under the pointer, so a box whose content runs past an edge says so itself:
// it carries data-more-above / data-more-below while content lies beyond that edge, and the
// stylesheet fades that edge.
//
// A box that scrolls but holds no control of its own (a long text) is also a Tab stop while it
// scrolls, so that the keyboard can scroll it and the focus outline shows where it is.
export function watchScrollCue(el: HTMLElement): () => void {
  // A box with a tab index of its own keeps it.
  const managed = !el.hasAttribute("tabindex");
  const update = () => {
    el.toggleAttribute("data-more-above", el.scrollTop > 1);
    el.toggleAttribute("data-more-below", el.scrollHeight - el.clientHeight - el.scrollTop > 1);
    if (!managed) return;
    const scrolls = el.scrollHeight - el.clientHeight > 1 || el.scrollWidth - el.clientWidth > 1;
    const stop = scrolls && el.querySelector(CONTROLS) === null;
    if (stop !== (el.getAttribute("tabindex") === "0")) {
      if (stop) el.setAttribute("tabindex", "0");
      else el.removeAttribute("tabindex");
    }
  };
  el.addEventListener("scroll", update, { passive: true });
  update();
  if (typeof ResizeObserver === "undefined") return () => el.removeEventListener("scroll", update);
  // The box and its children change size with the window, the scale and their content.
  const sizes = new ResizeObserver(update);
  const observe = () => {
    sizes.observe(el);
    for (const child of el.children) sizes.observe(child);
  };
  observe();
  const children = new MutationObserver(() => {
    observe();
    update();
  });
  children.observe(el, { childList: true });
  return () => {
    el.removeEventListener("scroll", update);
    sizes.disconnect();
    children.disconnect();
  };
}

// A ref for a scrolling box that keeps its cue attributes current.
export function useScrollCue<T extends HTMLElement>(): (el: T | null) => void | (() => void) {
  return useCallback((el: T | null) => (el ? watchScrollCue(el) : undefined), []);
}
