import type { ShellEvent, ShellHost } from "../../shell/host";

type Answer = { ok: true; data: unknown } | { ok: false; error: unknown };

// A stand-in for the shell's global: scripted answers per command, listeners kept by id, and
// registrations that complete only when the test says so (or at once).
export function createFakeShell(opts: { holdListen?: boolean } = {}) {
  const calls: { cmd: string; args: Record<string, unknown> | undefined }[] = [];
  const answers = new Map<string, Answer | (() => Promise<unknown>)>();
  const handlers = new Map<number, { event: string; handler: (e: ShellEvent) => void }>();
  const pending: (() => void)[] = [];
  const unlistened: number[] = [];
  let nextId = 1;

  const host: ShellHost = {
    invoke(cmd, args) {
      calls.push({ cmd, args });
      const a = answers.get(cmd);
      if (typeof a === "function") return a();
      if (!a) return Promise.resolve(null);
      return a.ok ? Promise.resolve(a.data) : Promise.reject(a.error);
    },
    listen(event, handler) {
      const id = nextId++;
      return new Promise<number>((resolve) => {
        const complete = () => {
          handlers.set(id, { event, handler });
          resolve(id);
        };
        if (opts.holdListen) pending.push(complete);
        else complete();
      });
    },
    unlisten(_event, id) {
      handlers.delete(id);
      unlistened.push(id);
      return Promise.resolve(null);
    },
  };

  return {
    host,
    calls,
    unlistened,
    answer(cmd: string, a: Answer | (() => Promise<unknown>)) {
      answers.set(cmd, a);
    },
    completeRegistrations() {
      pending.splice(0).forEach((f) => f());
    },
    emit(event: string, payload: unknown) {
      for (const [id, h] of handlers) if (h.event === event) h.handler({ event, id, payload });
    },
    listenerCount(event: string) {
      return [...handlers.values()].filter((h) => h.event === event).length;
    },
  };
}

export const flush = () => new Promise<void>((r) => setTimeout(r, 0));
