import { OWN_SCHEME, type ShellHost } from "../shell/host";
import { createPreviewBridge } from "./preview-bridge";
import { createShellBridge } from "./shell-bridge";
import type { AppBridge } from "./types";

export { BOOKING_AUTH_PREFIX, defaultRemoteConfig, initialDownload } from "./constants";
export { UpdateStore, AppUpdater, initialUpdateState } from "./update-store";
export { createShellBridge, type ShellBridge } from "./shell-bridge";
export { createPreviewBridge } from "./preview-bridge";
export type * from "./types";

export const MISSING_SHELL_TEXT =
  "页面由应用自身的协议提供，但没有找到应用的通信通道（__OVIX_SHELL__），界面无法连接后台。";

export interface HostEnv {
  protocol: string;
  shell: ShellHost | undefined;
  ovix: AppBridge | undefined;
}

export type BridgeKind = "shell" | "host" | "preview";

// On our own scheme only the shell's channel counts: sample data there could pass for a real sign-in.
export function selectBridgeKind(env: HostEnv): BridgeKind {
  if (env.protocol === OWN_SCHEME) {
    if (env.shell && typeof env.shell.invoke === "function") return "shell";
    throw new Error(MISSING_SHELL_TEXT);
  }
  if (env.ovix) return "host";
  return "preview";
}

export function currentEnv(): HostEnv {
  const w = typeof window === "undefined" ? undefined : window;
  return {
    protocol: typeof location === "undefined" ? "" : location.protocol,
    shell: w?.__OVIX_SHELL__,
    ovix: w?.ovix,
  };
}

export function isShellHost(env: HostEnv = currentEnv()): boolean {
  return env.protocol === OWN_SCHEME && !!env.shell && typeof env.shell.invoke === "function";
}

export function isPreviewHost(env: HostEnv = currentEnv()): boolean {
  return !env.shell && !env.ovix;
}

let selected: AppBridge | null = null;

export function getBridge(): AppBridge {
  if (selected) return selected;
  const env = currentEnv();
  const kind = selectBridgeKind(env);
  selected = kind === "shell" ? createShellBridge(env.shell!) : kind === "host" ? env.ovix! : createPreviewBridge();
  return selected;
}
