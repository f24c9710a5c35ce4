// How tightly a box sets its parts, for a box that must show them whole: it closes them up a step
// at a time until `fits` holds. Measured, not queried: under the interface scale one engine
// answers size queries in the window's pixels, not the page's.

// Sets data-fit on `box` to the first of `steps` at which `fits` holds (absent when it holds
// without one, the last step when it never does), now and whenever the size of the box or of one
// of `parts` changes; answers the function that stops watching.
export function watchFitSteps(
  box: HTMLElement,
  steps: readonly string[],
  fits: () => boolean,
  parts: Iterable<Element>,
): () => void {
  const update = () => {
    // Each step is measured at once, so the box is drawn only in the step it ends on.
    box.removeAttribute("data-fit");
    for (const step of steps) {
      if (fits()) return;
      box.setAttribute("data-fit", step);
    }
  };
  update();
  if (typeof ResizeObserver === "undefined") return () => undefined;
  const sizes = new ResizeObserver(update);
  sizes.observe(box);
  for (const part of parts) sizes.observe(part);
  return () => sizes.disconnect();
}
