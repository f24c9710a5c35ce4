// The clock the preview runs on: the browser's, or a test's.
export type Timers = {
  setTimeout: (fn: () => void, ms: number) => unknown;
  clearTimeout: (h: unknown) => void;
  setInterval: (fn: () => void, ms: number) => unknown;
  clearInterval: (h: unknown) => void;
};

export const browserTimers: Timers = {
  setTimeout: (fn, ms) => window.setTimeout(fn, ms),
  clearTimeout: (h) => window.clearTimeout(h as number),
  setInterval: (fn, ms) => window.setInterval(fn, ms),
  clearInterval: (h) => window.clearInterval(h as number),
};

export const waiter = (timers: Timers) => (ms: number) =>
  new Promise<void>((resolve) => timers.setTimeout(resolve, ms));

export const nowIso = () => new Date().toISOString();
