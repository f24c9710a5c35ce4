import type { ShellHost } from "../shell/host";
import { commandMethods, eventMethods, type CommandArgsParam, type CommandName } from "./contract";
import { invokeCommand, subscribeEvent } from "./invoke";
import { AppUpdater } from "./update-store";
import type { AppBridge, BridgeResult, CommandMethods, EventMethods, ProdDownloadState } from "./types";

export const UPDATE_CHECK_INTERVAL_MS = 21_600_000;

export const idleProdDownload: ProdDownloadState = {
  status: "idle",
  updateId: null,
  receivedBytes: 0,
  totalBytes: 0,
  bytesPerSecond: 0,
  fileName: null,
  filePath: null,
  error: null,
};

export const PROD_DOWNLOAD_UNSUPPORTED = "此版本通过内置更新器自动更新，无需手动下载更新包。";

export interface ShellBridgeOptions {
  setInterval?: (fn: () => void, ms: number) => unknown;
}

export type ShellBridge = AppBridge & { readonly updater: AppUpdater };

// Each command method sends its parameters under the argument keys its table entry lists; the
// types say the same (CommandMethods), so the one cast stands for the whole table.
function commandCalls(host: ShellHost): CommandMethods {
  const calls = Object.entries(commandMethods).map(([method, [cmd, ...keys]]) => {
    const run = (...values: unknown[]) =>
      invokeCommand(host, cmd, Object.fromEntries(keys.map((key, i) => [key, values[i]])) as never);
    return [method, run];
  });
  return Object.fromEntries(calls) as CommandMethods;
}

function eventCalls(host: ShellHost): EventMethods {
  const calls = Object.entries(eventMethods).map(([method, event]) => [
    method,
    (cb: (payload: unknown) => void) => subscribeEvent(host, event, cb),
  ]);
  return Object.fromEntries(calls) as EventMethods;
}

export function createShellBridge(host: ShellHost, opts: ShellBridgeOptions = {}): ShellBridge {
  const call = <C extends CommandName>(cmd: C, ...args: CommandArgsParam<C>) => invokeCommand(host, cmd, ...args);
  const ok = <T>(data: T): Promise<BridgeResult<T>> => Promise.resolve({ ok: true, data });

  const updater = new AppUpdater({
    invoke: call,
    subscribe: (event, cb) => subscribeEvent(host, event, cb),
  });
  const check = () => void updater.checkAppUpdate();
  (opts.setInterval ?? ((fn, ms) => window.setInterval(fn, ms)))(check, UPDATE_CHECK_INTERVAL_MS);
  subscribeEvent(host, "remote-update-check", check);

  return {
    updater,
    ...commandCalls(host),
    ...eventCalls(host),
    // The event carries a null payload; the callback takes none.
    onRemoteRefresh: (cb) => subscribeEvent(host, "remote-refresh", () => cb()),
    getUpdateState: () => ok(updater.store.get()),
    checkUpdate: async () => ({ ok: true, data: await updater.checkAppUpdate() }),
    installUpdate: async () => {
      await updater.installAppUpdate();
      return { ok: true, data: null };
    },
    onUpdate: (cb) => updater.store.subscribe(cb),
    getProductUpdate: () => ok(null),
    startProdDownload: () => Promise.resolve({ ok: false, error: PROD_DOWNLOAD_UNSUPPORTED }),
    getProdDownload: () => ok(idleProdDownload),
    pauseProdDownload: () => ok(null),
    resumeProdDownload: () => ok(null),
    cancelProdDownload: () => ok(null),
    revealProdDownload: () => ok(false),
    onProdDownload: () => () => undefined,
  };
}
