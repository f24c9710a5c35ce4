import { initialUpdateState } from "../update-store";
import type { AppBridge, UpdateState } from "../types";
import { PREVIEW_NOTES, ok, previewFlags } from "./data";
import { held } from "./held";
import type { Timers } from "./timers";

type UpdateCommands = Pick<AppBridge, "getUpdateState" | "checkUpdate" | "installUpdate" | "onUpdate">;

// The built-in updater: an offer only under the "demo-update" flag, and an install that counts up
// to 100 % and then stays installing.
export function updateCommands(timers: Timers): UpdateCommands {
  const update = held<UpdateState>(initialUpdateState);
  const setUpdate = update.set;
  let installTimer: unknown = null;
  return {
    getUpdateState: async () => ok(update.get()),
    checkUpdate: async () => {
      const flags = previewFlags();
      if (!flags.update) setUpdate({ status: "none", version: null });
      else if (update.get().status === "idle" || update.get().status === "none") {
        setUpdate({ status: "available", version: "2.1.0", notes: PREVIEW_NOTES, force: flags.forceUpdate });
      }
      return ok(update.get());
    },
    installUpdate: async () => {
      if (installTimer !== null) return ok(null);
      setUpdate({ status: "downloading", percent: 0, error: null });
      installTimer = timers.setInterval(() => {
        const percent = Math.min(100, (update.get().percent ?? 0) + 7);
        if (percent < 100) setUpdate({ status: "downloading", percent });
        else {
          timers.clearInterval(installTimer);
          setUpdate({ status: "installing", percent: 100 });
        }
      }, 180);
      return ok(null);
    },
    onUpdate: update.subscribe,
  };
}
