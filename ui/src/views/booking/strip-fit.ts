import { watchFitSteps } from "../fit-steps";

// How the day strip sets its days: seven in a row at full padding, else with narrower sides, else
// in two rows.

export const STRIP_STEPS = ["close", "wrap"] as const;

const fits = (strip: Element) => strip.scrollWidth - strip.clientWidth <= 1;

// Sets data-fit on `strip` (absent when the days fit at full padding) now and whenever its size or
// a day's changes; answers the function that stops watching.
export function watchStripFit(strip: HTMLElement): () => void {
  return watchFitSteps(strip, STRIP_STEPS, () => fits(strip), strip.children);
}
