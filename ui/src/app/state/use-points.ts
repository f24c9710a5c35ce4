import { useCallback, useEffect, useRef, useState } from "react";
import type { AppBridge, PointsInfo } from "../../bridge/types";
import { askedNow, type SessionEpoch } from "./session-epoch";
import { useMounted } from "./use-mounted";

export const JUST_AWARDED_MS = 2600;

// The signed-in user's points and the daily check-in. Nothing is known while signed out, and an
// answer asked for in another signed-in period (the pupil before) is dropped.
export function usePoints(bridge: AppBridge, loggedIn: boolean, epoch: SessionEpoch) {
  const [points, setPoints] = useState<PointsInfo | null>(null);
  const [checkingIn, setCheckingIn] = useState(false);
  const [justAwarded, setJustAwarded] = useState<number | null>(null);
  const mounted = useMounted();
  const awardTimer = useRef<number | null>(null);

  useEffect(
    () => () => {
      if (awardTimer.current !== null) window.clearTimeout(awardTimer.current);
    },
    [],
  );

  useEffect(() => {
    if (!loggedIn) {
      setPoints(null);
      setCheckingIn(false);
      setJustAwarded(null);
      return;
    }
    let live = true;
    void bridge.getPoints().then((r) => {
      if (r.ok && live) setPoints(r.data);
    });
    return () => {
      live = false;
    };
  }, [bridge, loggedIn]);

  const reload = useCallback(() => {
    const current = askedNow(epoch);
    void bridge.getPoints().then((r) => {
      if (r.ok && mounted.current && current()) setPoints(r.data);
    });
  }, [bridge, mounted, epoch]);

  const onCheckIn = useCallback(async () => {
    const current = askedNow(epoch);
    setCheckingIn(true);
    try {
      const r = await bridge.checkIn();
      if (r.ok && mounted.current && current()) {
        setPoints(r.data);
        if (!r.data.already && r.data.awarded > 0) {
          setJustAwarded(r.data.awarded);
          if (awardTimer.current !== null) window.clearTimeout(awardTimer.current);
          awardTimer.current = window.setTimeout(() => {
            awardTimer.current = null;
            setJustAwarded(null);
          }, JUST_AWARDED_MS);
        }
      }
    } finally {
      if (mounted.current && current()) setCheckingIn(false);
    }
  }, [bridge, mounted, epoch]);

  return { points, checkingIn, justAwarded, reload, onCheckIn };
}

export type Points = ReturnType<typeof usePoints>;
