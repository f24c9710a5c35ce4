import { useEffect, useEffectEvent } from "react";
import type { AppBridge, AppInfo, BridgeResult, Diagnostics, OptimizeStatus, UpdateState } from "../../bridge/types";

export interface SignInLoadTargets {
  appInfo: (info: AppInfo) => void;
  status: (status: OptimizeStatus) => void;
  // Called as the query goes out; answers the store for its answer.
  update: () => (update: UpdateState) => void;
  diag: (diag: Diagnostics) => void;
}

type Answers = [BridgeResult<AppInfo>, BridgeResult<OptimizeStatus>, BridgeResult<UpdateState>, BridgeResult<Diagnostics>];

// After a sign-in the four queries are stored together once all have answered, each when ok, and
// a first probe starts (its result arrives as "push-status"). Answers that come after a sign-out
// are dropped.
export function useSignInLoad(bridge: AppBridge, loggedIn: boolean, targets: SignInLoadTargets) {
  const begin = useEffectEvent(() => {
    const storeUpdate = targets.update();
    return ([info, st, upd, dg]: Answers) => {
      if (info.ok) targets.appInfo(info.data);
      if (st.ok) targets.status(st.data);
      if (upd.ok) storeUpdate(upd.data);
      if (dg.ok) targets.diag(dg.data);
    };
  });
  useEffect(() => {
    if (!loggedIn) return;
    let live = true;
    const store = begin();
    void Promise.all([bridge.getAppInfo(), bridge.getStatus(), bridge.getUpdateState(), bridge.getDiagnostics()]).then(
      (answers) => {
        if (live) store(answers);
      },
    );
    void bridge.probe();
    return () => {
      live = false;
    };
  }, [bridge, loggedIn]);
}
