import { defaultRemoteConfig } from "../../bridge";
import type { AppBridge, RemoteConfig } from "../../bridge/types";
import { useFollowed, type Source } from "./use-followed";

const remoteConfig: Source<RemoteConfig> = {
  get: (bridge) => bridge.getRemoteConfig(),
  follow: (bridge, listener) => bridge.onRemoteConfig(listener),
};

// The service's switches, maintenance notice and disclaimer; the defaults hold until it answers.
export function useRemoteConfig(bridge: AppBridge): RemoteConfig {
  return useFollowed(bridge, remoteConfig, defaultRemoteConfig).value;
}
