// Window helpers of the shell, loaded on demand by the drag area.
import { requireShellHost, type ShellHost } from "./host";

export const START_DRAGGING = "plugin:window|start_dragging";

export interface ShellWindow {
  startDragging(): Promise<void>;
}

export function getCurrentWindow(host: ShellHost = requireShellHost()): ShellWindow {
  return {
    async startDragging() {
      await host.invoke(START_DRAGGING, {});
    },
  };
}
