// Web-view helpers of the shell, loaded on demand by the interface scale.
import { requireShellHost, type ShellHost } from "./host";

export const SET_WEBVIEW_ZOOM = "plugin:webview|set_webview_zoom";

export interface ShellWebview {
  setZoom(value: number): Promise<void>;
}

export function getCurrentWebview(host: ShellHost = requireShellHost()): ShellWebview {
  return {
    async setZoom(value: number) {
      await host.invoke(SET_WEBVIEW_ZOOM, { value });
    },
  };
}
