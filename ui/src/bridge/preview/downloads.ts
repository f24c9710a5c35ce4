import { idleProdDownload } from "../shell-bridge";
import type { AppBridge, DownloadState } from "../types";
import { initialDownload } from "../constants";
import { PREVIEW_INSTALLER_SPEED, PREVIEW_INSTALLER_TOTAL, fail, ok } from "./data";
import { held } from "./held";
import type { Timers } from "./timers";

type DownloadCommands = Pick<
  AppBridge,
  | "getDownload"
  | "startDownload"
  | "pauseDownload"
  | "cancelDownload"
  | "revealDownload"
  | "openDownload"
  | "onDownload"
  | "getProductUpdate"
  | "startProdDownload"
  | "getProdDownload"
  | "pauseProdDownload"
  | "resumeProdDownload"
  | "cancelProdDownload"
  | "revealProdDownload"
  | "onProdDownload"
>;

// The installer's download, simulated in 60 steps of 250 ms; the update package is never offered.
export function downloadCommands(timers: Timers): DownloadCommands {
  const download = held<DownloadState>({ ...initialDownload });
  const setDownload = download.set;
  let downloadTimer: unknown = null;
  const stopDownloadSim = () => {
    if (downloadTimer !== null) timers.clearInterval(downloadTimer);
    downloadTimer = null;
  };

  return {
    getDownload: async () => ok(download.get()),
    startDownload: async () => {
      if (downloadTimer !== null) return ok(null);
      const total = PREVIEW_INSTALLER_TOTAL;
      const tick = total / 60;
      setDownload({
        status: "downloading",
        fileName: "Minecraft_Education_Preview.dmg",
        totalBytes: total,
        error: null,
      });
      downloadTimer = timers.setInterval(() => {
        const received = Math.min(total, download.get().receivedBytes + tick);
        if (received >= total) {
          stopDownloadSim();
          setDownload({
            status: "done",
            receivedBytes: total,
            bytesPerSecond: 0,
            etaSeconds: null,
            filePath: "（浏览器预览无真实文件）",
          });
          return;
        }
        setDownload({
          receivedBytes: Math.round(received),
          bytesPerSecond: PREVIEW_INSTALLER_SPEED,
          etaSeconds: Math.round((total - received) / (tick * 4)),
        });
      }, 250);
      return ok(null);
    },
    pauseDownload: async () => {
      stopDownloadSim();
      setDownload({ status: "paused", bytesPerSecond: 0, etaSeconds: null });
      return ok(null);
    },
    cancelDownload: async () => {
      stopDownloadSim();
      setDownload({ status: "idle", receivedBytes: 0, bytesPerSecond: 0, etaSeconds: null, error: null });
      return ok(null);
    },
    revealDownload: async () => fail("浏览器预览模式无法打开 Finder"),
    openDownload: async () => fail("浏览器预览模式无法打开安装包"),
    onDownload: download.subscribe,
    getProductUpdate: async () => ok(null),
    startProdDownload: async () => fail("浏览器预览模式无法下载更新包"),
    getProdDownload: async () => ok(idleProdDownload),
    pauseProdDownload: async () => ok(null),
    resumeProdDownload: async () => ok(null),
    cancelProdDownload: async () => ok(null),
    revealProdDownload: async () => ok(false),
    onProdDownload: () => () => undefined,
  };
}
