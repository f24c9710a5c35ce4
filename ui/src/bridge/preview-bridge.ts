import { accountCommands } from "./preview/account";
import { bookingCommands } from "./preview/booking";
import { downloadCommands } from "./preview/downloads";
import { serviceEvents } from "./preview/events";
import { optimizerCommands } from "./preview/optimizer";
import { browserTimers, type Timers } from "./preview/timers";
import { updateCommands } from "./preview/update";
import type { AppBridge } from "./types";

export { PREVIEW_INSTALLER_TOTAL, previewFlags } from "./preview/data";

// Sample data and simulated timings for the page opened in an ordinary browser.
export function createPreviewBridge(timers: Timers = browserTimers): AppBridge {
  console.warn(
    "[OVIX] 未检测到宿主进程，正在使用浏览器预览桥接：界面可以正常操作，但所有数据都是示例数据，不反映真实网络。",
  );
  return {
    ...accountCommands(timers),
    ...optimizerCommands(timers),
    ...bookingCommands(timers),
    ...downloadCommands(timers),
    ...updateCommands(timers),
    ...serviceEvents(timers),
  };
}
