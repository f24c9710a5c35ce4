import { useCallback, useEffect, useEffectEvent, useState } from "react";
import { initialDownload } from "../../bridge";
import { idleProdDownload } from "../../bridge/shell-bridge";
import type { AppBridge, DownloadState, ProdDownloadState } from "../../bridge/types";

// The game installer's download and the manual update package's (inert inside the shell). The
// actions do not look at their answers: the state arrives by its events. `onDone` runs when the
// installer has finished downloading, since the game may be installed now.
export function useDownload(bridge: AppBridge, onDone: () => void) {
  const [installerDownload, setInstallerDownload] = useState<DownloadState>(initialDownload);
  const [prodDownload, setProdDownload] = useState<ProdDownloadState>(idleProdDownload);
  const done = useEffectEvent(onDone);

  useEffect(() => {
    let live = true;
    const subs = [
      bridge.onDownload((dl) => {
        setInstallerDownload(dl);
        if (dl.status === "done") done();
      }),
    ];
    void bridge.getDownload().then((r) => {
      if (r.ok && live) setInstallerDownload(r.data);
    });
    void bridge.getProdDownload().then((r) => {
      if (r.ok && live) setProdDownload(r.data);
    });
    subs.push(bridge.onProdDownload((dl) => setProdDownload(dl)));
    return () => {
      live = false;
      subs.forEach((unsubscribe) => unsubscribe());
    };
  }, [bridge]);

  const installer = {
    onStart: useCallback(() => void bridge.startDownload(), [bridge]),
    onPause: useCallback(() => void bridge.pauseDownload(), [bridge]),
    onCancel: useCallback(() => void bridge.cancelDownload(), [bridge]),
    onOpen: useCallback(() => void bridge.openDownload(), [bridge]),
    onReveal: useCallback(() => void bridge.revealDownload(), [bridge]),
  };
  const prod = {
    onDownload: useCallback((id: string | number) => void bridge.startProdDownload(id), [bridge]),
    onPause: useCallback(() => void bridge.pauseProdDownload(), [bridge]),
    onResume: useCallback(() => void bridge.resumeProdDownload(), [bridge]),
    onCancel: useCallback(() => void bridge.cancelProdDownload(), [bridge]),
    onReveal: useCallback(() => void bridge.revealProdDownload(), [bridge]),
  };

  return { installerDownload, prodDownload, installer, prod };
}

export type Download = ReturnType<typeof useDownload>;
