import { useEffect, useState } from "react";
import { defaultRemoteConfig } from "../../bridge";
import type { AppBridge, RemoteConfig } from "../../bridge/types";
import { useMounted } from "./use-mounted";

// The service's switches, maintenance notice and disclaimer; the defaults hold until it answers.
export function useRemoteConfig(bridge: AppBridge): RemoteConfig {
  const [remoteConfig, setRemoteConfig] = useState<RemoteConfig>(defaultRemoteConfig);
  const mounted = useMounted();
  useEffect(() => {
    void bridge.getRemoteConfig().then((r) => {
      if (r.ok && mounted.current) setRemoteConfig(r.data);
    });
    return bridge.onRemoteConfig((cfg) => setRemoteConfig(cfg));
  }, [bridge, mounted]);
  return remoteConfig;
}
