import { useCallback, useEffect, useState } from "react";
import { initialUpdateState } from "../../bridge";
import type { AppBridge, ProductUpdate, UpdateState } from "../../bridge/types";
import type { RunBusy } from "../run-busy";
import { useNewest } from "./use-followed";
import { useMounted } from "./use-mounted";

// Putting off an optional offer hides it for that version only; a forced offer, an install under
// way and a failed install of an offer not put off stay on screen.
export function showsUpdateDialog(update: UpdateState, dismissedVersion: string | null): boolean {
  if (update.version === null) return false;
  const s = update.status;
  if (s !== "available" && s !== "downloading" && s !== "installing" && s !== "error") return false;
  return update.force || s === "downloading" || s === "installing" || dismissedVersion !== update.version;
}

export function hasUpdateDot(productUpdate: ProductUpdate | null, update: UpdateState): boolean {
  return (
    productUpdate !== null ||
    update.status === "available" ||
    update.status === "downloading" ||
    update.status === "installing"
  );
}

// The built-in updater's state, the manual update offer (always null inside the shell) and the
// version the user put off. `accountName` is the signed-in account's name, empty while signed out.
export function useUpdate(bridge: AppBridge, runBusy: RunBusy, accountName: string, loggedIn: boolean) {
  // Check answers and changes are news; the state asked for at a sign-in is stored only if
  // nothing newer came meanwhile, or a check that finished first would lose its offer to it.
  const { value: update, news: changed, since: snapshot } = useNewest<UpdateState>(initialUpdateState);
  const [productUpdate, setProductUpdate] = useState<ProductUpdate | null>(null);
  const [dismissedUpdateVersion, setDismissedUpdateVersion] = useState<string | null>(null);
  const mounted = useMounted();

  // A check whenever someone signs in.
  useEffect(() => {
    if (!accountName) return;
    void bridge.checkUpdate().then((r) => {
      if (r.ok && mounted.current) changed(r.data);
    });
  }, [bridge, accountName, mounted, changed]);

  useEffect(() => bridge.onUpdate(changed), [bridge, changed]);

  // An offer that arrives after a sign-out is dropped.
  useEffect(() => {
    if (!loggedIn) {
      setProductUpdate(null);
      return;
    }
    let live = true;
    void bridge.getProductUpdate().then((r) => {
      if (r.ok && live) setProductUpdate(r.data);
    });
    return () => {
      live = false;
    };
  }, [bridge, loggedIn]);

  const onCheckUpdate = useCallback(
    () =>
      void runBusy(async () => {
        const r = await bridge.checkUpdate();
        if (r.ok && mounted.current) changed(r.data);
      }),
    [bridge, runBusy, mounted, changed],
  );
  const onInstallUpdate = useCallback(() => void bridge.installUpdate(), [bridge]);
  const onLater = useCallback(() => setDismissedUpdateVersion(update.version), [update.version]);
  const onRefreshProductUpdate = useCallback(() => {
    void bridge.getProductUpdate().then((r) => {
      if (r.ok && mounted.current) setProductUpdate(r.data);
    });
  }, [bridge, mounted]);

  return {
    update,
    productUpdate,
    dot: hasUpdateDot(productUpdate, update),
    dialog: showsUpdateDialog(update, dismissedUpdateVersion),
    snapshot,
    onCheckUpdate,
    onInstallUpdate,
    onLater,
    onRefreshProductUpdate,
  };
}

export type Update = ReturnType<typeof useUpdate>;
