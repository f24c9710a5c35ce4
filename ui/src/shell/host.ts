import type { AppBridge } from "../bridge/types";

// The object the shell defines at document start, only on its own scheme.
export interface ShellEvent {
  event: string;
  id: number;
  payload: unknown;
}

export interface ShellHost {
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (e: ShellEvent) => void): Promise<number>;
  unlisten(event: string, id: number): Promise<unknown>;
}

declare global {
  interface Window {
    __OVIX_SHELL__?: ShellHost;
    ovix?: AppBridge;
  }
}

export const OWN_SCHEME = "ovix:";

export function servedFromOwnScheme(): boolean {
  return typeof location !== "undefined" && location.protocol === OWN_SCHEME;
}

// The shell's global counts only on our own scheme: a page served elsewhere never talks to the backend.
export function shellHost(): ShellHost | undefined {
  if (typeof window === "undefined" || !servedFromOwnScheme()) return undefined;
  const host = window.__OVIX_SHELL__;
  return host && typeof host.invoke === "function" ? host : undefined;
}

export function requireShellHost(): ShellHost {
  const host = shellHost();
  if (!host) throw new Error("shell host is not available");
  return host;
}
