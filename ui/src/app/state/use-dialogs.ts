import { useCallback, useEffect, useState } from "react";
import type { AppBridge, RemoteMessage } from "../../bridge/types";

// The frame's own dialogs: the installer, the about box and the queue of remote messages. The
// queue outlives a sign-out; only the session's end empties it.
export function useDialogs(bridge: AppBridge) {
  const [installerOpen, setInstallerOpen] = useState(false);
  const [aboutOpen, setAboutOpen] = useState(false);
  const [remoteMessages, setRemoteMessages] = useState<RemoteMessage[]>([]);

  useEffect(
    () =>
      bridge.onRemoteMessage((msg) =>
        setRemoteMessages((queue) => (queue.some((m) => m.id === msg.id) ? queue : [...queue, msg])),
      ),
    [bridge],
  );

  const onOpenInstaller = useCallback(() => setInstallerOpen(true), []);
  const closeInstaller = useCallback(() => setInstallerOpen(false), []);
  const openAbout = useCallback(() => setAboutOpen(true), []);
  const closeAbout = useCallback(() => setAboutOpen(false), []);
  const dropMessage = useCallback(() => setRemoteMessages((queue) => queue.slice(1)), []);
  const clearMessages = useCallback(() => setRemoteMessages([]), []);

  return {
    installerOpen,
    aboutOpen,
    remoteMessages,
    onOpenInstaller,
    closeInstaller,
    openAbout,
    closeAbout,
    dropMessage,
    clearMessages,
  };
}
