import { useCallback, useEffect, useState } from "react";
import type { AppBridge, Diagnostics, NetworkSample, OptimizeStatus } from "../../bridge/types";
import type { RunBusy } from "../run-busy";
import { useMounted } from "./use-mounted";

export const HISTORY_LIMIT = 20;

export const initialStatus: OptimizeStatus = {
  state: "idle",
  since: null,
  stoppedAt: null,
  sessionId: null,
  message: null,
  sample: null,
  realOptimization: false,
  adapterId: "unknown",
};

// A status repeats its last sample until the next measurement; that one is kept once.
export function appendSample(history: NetworkSample[], sample: NetworkSample): NetworkSample[] {
  const last = history[history.length - 1];
  if (last && last.at === sample.at) return history;
  return [...history, sample].slice(-HISTORY_LIMIT);
}

// The optimizer's status with its recent samples, and the diagnostics of the machine and the game.
// Start, stop, probe and launch do not look at their answers: the outcome arrives as "push-status".
export function useOptimizer(bridge: AppBridge, runBusy: RunBusy) {
  const [status, setStatus] = useState<OptimizeStatus>(initialStatus);
  const [history, setHistory] = useState<NetworkSample[]>([]);
  const [diag, setDiag] = useState<Diagnostics | null>(null);
  const mounted = useMounted();

  useEffect(() => {
    const subs = [
      bridge.onStatus((s) => {
        setStatus(s);
        if (s.sample) {
          const sample = s.sample;
          setHistory((h) => appendSample(h, sample));
        }
      }),
      bridge.onDiagnostics((d) => setDiag(d)),
    ];
    return () => subs.forEach((unsubscribe) => unsubscribe());
  }, [bridge]);

  const reloadDiagnostics = useCallback(async () => {
    const r = await bridge.getDiagnostics();
    if (r.ok && mounted.current) setDiag(r.data);
  }, [bridge, mounted]);

  const onStart = useCallback(() => void runBusy(() => bridge.startOptimize()), [bridge, runBusy]);
  const onStop = useCallback(() => void runBusy(() => bridge.stopOptimize()), [bridge, runBusy]);
  const onProbe = useCallback(() => void runBusy(() => bridge.probe()), [bridge, runBusy]);
  const onLaunch = useCallback(() => void runBusy(() => bridge.launchGame()), [bridge, runBusy]);
  const onRecheckGame = useCallback(() => void runBusy(reloadDiagnostics), [runBusy, reloadDiagnostics]);
  const onOpenUserData = useCallback(() => void bridge.openUserData(), [bridge]);

  return {
    status,
    history,
    diag,
    setStatus,
    setDiag,
    reloadDiagnostics,
    onStart,
    onStop,
    onProbe,
    onLaunch,
    onRecheckGame,
    onOpenUserData,
  };
}

export type Optimizer = ReturnType<typeof useOptimizer>;
