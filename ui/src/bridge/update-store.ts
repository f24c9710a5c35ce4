import type { CommandArgsParam, CommandName, CommandResult, EventName, EventPayload, UpdateProgress } from "./contract";
import type { BridgeResult, UpdateState, Unsubscribe } from "./types";

export const initialUpdateState: UpdateState = {
  status: "idle",
  version: null,
  percent: null,
  notes: null,
  error: null,
  force: false,
};

export class UpdateStore {
  private state: UpdateState = initialUpdateState;
  private readonly subscribers = new Set<(s: UpdateState) => void>();

  get(): UpdateState {
    return this.state;
  }

  patch(change: Partial<UpdateState>): void {
    this.state = { ...this.state, ...change };
    const current = this.state;
    for (const cb of [...this.subscribers]) cb(current);
  }

  subscribe(cb: (s: UpdateState) => void): Unsubscribe {
    // A set keeps subscription order; wrapping makes a callback given twice count twice.
    const entry = (s: UpdateState) => cb(s);
    this.subscribers.add(entry);
    return () => {
      this.subscribers.delete(entry);
    };
  }
}

export function progressPercent(p: UpdateProgress): number | null {
  if (p.total === null || p.total === undefined || p.total === 0) return null;
  return Math.min(100, Math.round((p.downloaded * 100) / p.total));
}

export interface UpdateBackend {
  invoke<C extends CommandName>(cmd: C, ...args: CommandArgsParam<C>): Promise<BridgeResult<CommandResult<C>>>;
  subscribe<E extends EventName>(event: E, cb: (payload: EventPayload<E>) => void): Unsubscribe;
}

// The self-update flow on top of the store: checks and installs never overlap.
export class AppUpdater {
  readonly store = new UpdateStore();
  private progressSubscribed = false;

  constructor(private readonly backend: UpdateBackend) {}

  async checkAppUpdate(): Promise<UpdateState> {
    const { status } = this.store.get();
    if (status === "checking" || status === "downloading" || status === "installing") return this.store.get();
    this.store.patch({ status: "checking", error: null });
    const r = await this.backend.invoke("app_update_check");
    if (r.ok && r.data) {
      this.store.patch({
        status: "available",
        version: r.data.version,
        notes: r.data.notes ?? null,
        force: r.data.force === true,
        percent: null,
      });
    } else if (r.ok) {
      this.store.patch({ status: "none", version: null, notes: null, force: false });
    } else {
      this.store.patch({ status: "error", error: r.error, version: null, force: false });
    }
    return this.store.get();
  }

  async installAppUpdate(): Promise<void> {
    const { status, version } = this.store.get();
    if (!(status === "available" || (status === "error" && version !== null))) return;
    if (!this.progressSubscribed) {
      this.progressSubscribed = true;
      this.backend.subscribe("app-update-progress", (p) => {
        if (p && p.phase === "installing") this.store.patch({ status: "installing", percent: 100 });
        else if (p) this.store.patch({ status: "downloading", percent: progressPercent(p) });
      });
    }
    this.store.patch({ status: "downloading", percent: 0, error: null });
    const r = await this.backend.invoke("app_update_install");
    if (!r.ok) this.store.patch({ status: "error", error: r.error });
  }
}
