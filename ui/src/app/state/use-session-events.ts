import { useEffect, useEffectEvent } from "react";
import type { AppBridge, SessionEnded } from "../../bridge/types";

export interface SessionEventHandlers {
  // "session-ended": the service signed the user out.
  ended: (notice: SessionEnded) => void;
  // "remote-refresh": the service asks for the user's data again.
  refresh: () => void;
}

// The two service events that reach several areas at once; the page root says what each area does.
export function useSessionEvents(bridge: AppBridge, handlers: SessionEventHandlers) {
  const ended = useEffectEvent(handlers.ended);
  const refresh = useEffectEvent(handlers.refresh);
  useEffect(() => {
    const subs = [bridge.onSessionEnded((notice) => ended(notice)), bridge.onRemoteRefresh(() => refresh())];
    return () => subs.forEach((unsubscribe) => unsubscribe());
  }, [bridge]);
}
