import type { ShellHost } from "../shell/host";
import type { CommandArgsParam, CommandName, CommandResult, EventName, EventPayload } from "./contract";
import type { BridgeResult, Unsubscribe } from "./types";

// A rejection is shown to the user as it comes; anything that is not a text gets a readable form.
export function errorText(reason: unknown): string {
  if (typeof reason === "string") return reason;
  if (reason instanceof Error) return reason.message || String(reason);
  if (reason !== null && typeof reason === "object") {
    try {
      const json = JSON.stringify(reason);
      if (typeof json === "string") return json;
    } catch {
      // fall through to the plain form
    }
  }
  return String(reason);
}

export async function invokeCommand<C extends CommandName>(
  host: ShellHost,
  cmd: C,
  ...[args = {}]: CommandArgsParam<C>
): Promise<BridgeResult<CommandResult<C>>> {
  try {
    const data = (await host.invoke(cmd, args)) as CommandResult<C>;
    return { ok: true, data };
  } catch (reason) {
    return { ok: false, error: errorText(reason) };
  }
}

// Registration completes later; an unsubscribe that comes first removes the listener as soon as it exists.
// A failed registration is left unhandled on purpose: the page's fatal-error handler reports it.
export function subscribeEvent<E extends EventName>(
  host: ShellHost,
  event: E,
  cb: (payload: EventPayload<E>) => void,
): Unsubscribe {
  let id: number | null = null;
  let dropped = false;
  void host
    .listen(event, (e) => {
      if (!dropped) cb(e.payload as EventPayload<E>);
    })
    .then((listenerId) => {
      if (dropped) void host.unlisten(event, listenerId).catch(() => undefined);
      else id = listenerId;
    });
  return () => {
    if (dropped) return;
    dropped = true;
    if (id !== null) {
      const listenerId = id;
      id = null;
      void host.unlisten(event, listenerId).catch(() => undefined);
    }
  };
}
