import { invokeCommand } from "../bridge/invoke";
import { shellHost, type ShellHost } from "../shell/host";
import { createUiScale, cssZoomApplier, type Applier } from "./ui-scale";

export * from "./ui-scale";

async function nativeZoomSupported(host: ShellHost): Promise<boolean> {
  const r = await invokeCommand(host, "native_zoom_supported");
  return r.ok && r.data === true;
}

// Inside the shell the web view's own zoom is used when the backend says it works; otherwise, and
// always outside the shell, CSS zoom on the root element.
export async function chooseApplier(
  host: ShellHost | undefined,
  root: HTMLElement,
): Promise<{ apply: Applier; native: boolean }> {
  if (!host || !(await nativeZoomSupported(host))) return { apply: cssZoomApplier(root), native: false };
  const { getCurrentWebview } = await import("../shell/webview");
  const webview = getCurrentWebview(host);
  return { apply: (value) => webview.setZoom(value), native: true };
}

const engine = createUiScale({
  storage: () => window.localStorage,
  events: window,
  keyTarget: document,
  raf: (cb) => window.requestAnimationFrame(cb),
  cancelRaf: (id) => window.cancelAnimationFrame(id),
  now: () => performance.now(),
  reducedMotion: () => window.matchMedia?.("(prefers-reduced-motion: reduce)").matches ?? false,
  chooseApplier: () => chooseApplier(shellHost(), document.documentElement),
});

export const readStoredScale = engine.readStoredScale;
export const setUiScale = engine.setUiScale;
export const previewUiScale = engine.previewUiScale;
export const resetUiScale = engine.resetUiScale;
export const onUiScaleChange = engine.onUiScaleChange;
export const nativeZoomFactor = engine.nativeZoomFactor;
export const initUiScale = engine.initUiScale;
