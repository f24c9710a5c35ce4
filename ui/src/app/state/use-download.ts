import { useCallback } from "react";
import { initialDownload } from "../../bridge";
import { idleProdDownload } from "../../bridge/shell-bridge";
import type { AppBridge, DownloadState, ProdDownloadState } from "../../bridge/types";
import { useFollowed, type Source } from "./use-followed";

const installerSource: Source<DownloadState> = {
  get: (bridge) => bridge.getDownload(),
  follow: (bridge, listener) => bridge.onDownload(listener),
};
const prodSource: Source<ProdDownloadState> = {
  get: (bridge) => bridge.getProdDownload(),
  follow: (bridge, listener) => bridge.onProdDownload(listener),
};

// The game installer's download and the manual update package's (inert inside the shell). The
// actions do not look at their answers: the state arrives by its events. `onDone` runs when the
// installer has finished downloading, since the game may be installed now.
export function useDownload(bridge: AppBridge, onDone: () => void) {
  const installerDownload = useFollowed(bridge, installerSource, initialDownload, (dl) => {
    if (dl.status === "done") onDone();
  }).value;
  const prodDownload = useFollowed(bridge, prodSource, idleProdDownload).value;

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
