import { useCallback } from "react";

// Scrollbars show only under the pointer, so a box whose content runs past an edge says so itself:
// it carries data-more-above / data-more-below while content lies beyond that edge, and the
// stylesheet fades that edge.
export function watchScrollCue(el: HTMLElement): () => void {
  const update = () => {
    el.toggleAttribute("data-more-above", el.scrollTop > 1);
    el.toggleAttribute("data-more-below", el.scrollHeight - el.clientHeight - el.scrollTop > 1);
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
