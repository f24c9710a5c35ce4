// Interface scale: 85 % to 130 %, kept in local storage, applied as the web view's zoom when the
// backend says it can, else as CSS zoom on the root element.

export const SCALE_MIN = 0.85;
export const SCALE_MAX = 1.3;
export const SCALE_STEP = 0.05;
export const SCALE_KEY = "ovix:ui-scale";
export const SCALE_EVENT = "ovix:ui-scale";
export const SCALE_ANIMATION_MS = 220;

export type Applier = (value: number) => Promise<void>;

export interface ScaleDeps {
  storage: () => Pick<Storage, "getItem" | "setItem" | "removeItem">;
  events: Pick<Window, "dispatchEvent" | "addEventListener" | "removeEventListener">;
  keyTarget: Pick<Document, "addEventListener">;
  raf: (cb: (t: number) => void) => number;
  cancelRaf: (id: number) => void;
  now: () => number;
  reducedMotion: () => boolean;
  // Chooses how values are applied; called once, at the first apply.
  chooseApplier: () => Promise<{ apply: Applier; native: boolean }>;
}

export function clampScale(value: unknown): number {
  const n = typeof value === "number" ? value : Number.NaN;
  if (!Number.isFinite(n)) return 1;
  return Math.min(SCALE_MAX, Math.max(SCALE_MIN, n));
}

export function normalizeScale(value: unknown): number {
  return Math.round(clampScale(value) * 100) / 100;
}

export function parseStoredScale(text: string | null): number {
  if (text === null || text.trim() === "") return 1;
  return normalizeScale(Number(text));
}

export function cssZoomApplier(root: HTMLElement): Applier {
  return async (value) => {
    if (value === 1) root.style.removeProperty("zoom");
    else root.style.setProperty("zoom", String(value));
  };
}

// Plain functions, not methods: the page's scale module hands them out one by one.
export interface UiScale {
  readStoredScale: () => number;
  setUiScale: (value: number, animate?: boolean) => number;
  previewUiScale: (value: number) => void;
  resetUiScale: () => number;
  onUiScaleChange: (cb: (scale: number) => void) => () => void;
  nativeZoomFactor: () => number;
  initUiScale: () => Promise<void>;
  // The target the engine is moving to (for tests and the slider).
  target: () => number;
}

export function createUiScale(deps: ScaleDeps): UiScale {
  let target = 1;
  let applied = 1;
  let native = false;
  let applier: Promise<Applier> | null = null;
  let applyRequest: number | null = null;
  let inFlight = false;
  let animation: number | null = null;

  const getApplier = (): Promise<Applier> => {
    if (!applier) {
      applier = deps
        .chooseApplier()
        .then((choice) => {
          native = choice.native;
          return choice.apply;
        });
    }
    return applier;
  };

  const applyStep = () => {
    applyRequest = null;
    if (inFlight || target === applied) return;
    inFlight = true;
    const value = target;
    getApplier()
      .then((apply) => apply(value))
      .then(
        () => {
          applied = value;
        },
        () => undefined,
      )
      .finally(() => {
        inFlight = false;
        // Only a target that moved during the apply is retried; a failed value waits for the next change.
        if (target !== value) requestApply();
      });
  };

  const requestApply = () => {
    if (applyRequest === null) applyRequest = deps.raf(applyStep);
  };

  const moveTarget = (value: number) => {
    target = value;
    requestApply();
    deps.events.dispatchEvent(new CustomEvent(SCALE_EVENT, { detail: value }));
  };

  const stopAnimation = () => {
    if (animation !== null) deps.cancelRaf(animation);
    animation = null;
  };

  const readStoredScale = (): number => {
    try {
      return parseStoredScale(deps.storage().getItem(SCALE_KEY));
    } catch {
      return 1;
    }
  };

  const store = (value: number) => {
    try {
      if (value === 1) deps.storage().removeItem(SCALE_KEY);
      else deps.storage().setItem(SCALE_KEY, String(value));
    } catch {
      // storage is best effort
    }
  };

  const setUiScale = (value: number, animate = true): number => {
    const next = normalizeScale(value);
    store(next);
    stopAnimation();
    if (!animate || Math.abs(next - target) < 0.005 || deps.reducedMotion()) {
      moveTarget(next);
      return next;
    }
    const start = target;
    const t0 = deps.now();
    const frame = () => {
      const t = Math.min(1, (deps.now() - t0) / SCALE_ANIMATION_MS);
      if (t < 1) {
        const eased = 1 - Math.pow(1 - t, 3);
        moveTarget(start + (next - start) * eased);
        animation = deps.raf(frame);
      } else {
        animation = null;
        moveTarget(next);
      }
    };
    animation = deps.raf(frame);
    return next;
  };

  const onKey = (e: KeyboardEvent) => {
    if (!(e.metaKey || e.ctrlKey) || e.altKey) return;
    const stored = readStoredScale();
    if (e.key === "=" || e.key === "+") setUiScale(stored + SCALE_STEP);
    else if (e.key === "-" || e.key === "_") setUiScale(stored - SCALE_STEP);
    else if (e.key === "0") setUiScale(1);
    else return;
    e.preventDefault();
  };

  return {
    readStoredScale,
    setUiScale,
    previewUiScale(value) {
      stopAnimation();
      moveTarget(clampScale(value));
    },
    resetUiScale: () => setUiScale(1),
    onUiScaleChange(cb) {
      const listener = (e: Event) => cb((e as CustomEvent<number>).detail);
      deps.events.addEventListener(SCALE_EVENT, listener);
      return () => deps.events.removeEventListener(SCALE_EVENT, listener);
    },
    nativeZoomFactor: () => (native ? applied : 1),
    target: () => target,
    async initUiScale() {
      deps.keyTarget.addEventListener("keydown", onKey as EventListener);
      const stored = readStoredScale();
      target = stored;
      if (stored === 1) return;
      // A stored scale that cannot be applied is ignored rather than reported on every start.
      inFlight = true;
      try {
        const apply = await getApplier();
        await apply(stored);
        applied = stored;
      } catch {
        // leave the page at its natural size
      } finally {
        inFlight = false;
        if (target !== stored) requestApply();
      }
    },
  };
}
