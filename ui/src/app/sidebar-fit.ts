import { watchFitSteps } from "../views/fit-steps";

// How tightly the sidebar sets its parts. In a short window or at a large scale its parts close up
// a step at a time until the navigation shows whole between the brand and the foot; at the last
// step the navigation scrolls instead.

export const FIT_STEPS = ["close", "closer"] as const;

const fits = (nav: Element) => nav.scrollHeight - nav.clientHeight <= 1;

// Sets data-fit on `sidebar` (absent at full spacing) now and whenever its size or its
// navigation's changes; answers the function that stops watching.
export function watchSidebarFit(sidebar: HTMLElement): () => void {
  const nav = sidebar.querySelector(".nav");
  if (!nav) return () => undefined;
  return watchFitSteps(sidebar, FIT_STEPS, () => fits(nav), nav.children);
}
