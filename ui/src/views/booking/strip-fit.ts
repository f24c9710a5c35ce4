// How the day strip sets its days: seven in a row at full padding, else with narrower sides, else
// in two rows. Measured, not queried: under the interface scale one engine answers size queries in
// the window's pixels, not the page's.

export const STRIP_STEPS = ["close", "wrap"] as const;

const fits = (strip: Element) => strip.scrollWidth - strip.clientWidth <= 1;

// Sets data-fit on `strip` (absent when the days fit at full padding) now and whenever its size or
// a day's changes; answers the function that stops watching.
export function watchStripFit(strip: HTMLElement): () => void {
  const update = () => {
    // Each step is measured at once, so the strip is drawn only in the step it ends on.
    strip.removeAttribute("data-fit");
    for (const step of STRIP_STEPS) {
      if (fits(strip)) return;
      strip.setAttribute("data-fit", step);
    }
  };
  update();
  if (typeof ResizeObserver === "undefined") return () => undefined;
  const sizes = new ResizeObserver(update);
  sizes.observe(strip);
  for (const day of strip.children) sizes.observe(day);
  return () => sizes.disconnect();
}
