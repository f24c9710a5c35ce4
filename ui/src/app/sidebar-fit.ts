// How tightly the sidebar sets its parts. In a short window or at a large scale its parts close up
// a step at a time until the navigation shows whole between the brand and the foot; at the last
// step the navigation scrolls instead. Measured, not queried: under CSS zoom one engine answers
// size queries in the window's pixels, not the page's.

export const FIT_STEPS = ["close", "closer"] as const;

const fits = (nav: Element) => nav.scrollHeight - nav.clientHeight <= 1;

// Sets data-fit on `sidebar` (absent at full spacing) now and whenever its size or its
// navigation's changes; answers the function that stops watching.
export function watchSidebarFit(sidebar: HTMLElement): () => void {
  const nav = sidebar.querySelector(".nav");
  if (!nav) return () => undefined;
  const update = () => {
    // Each step is measured at once, so the sidebar is drawn only in the step it ends on.
    sidebar.removeAttribute("data-fit");
    for (const step of FIT_STEPS) {
      if (fits(nav)) return;
      sidebar.setAttribute("data-fit", step);
    }
  };
  update();
  if (typeof ResizeObserver === "undefined") return () => undefined;
  const sizes = new ResizeObserver(update);
  sizes.observe(sidebar);
  for (const group of nav.children) sizes.observe(group);
  return () => sizes.disconnect();
}
