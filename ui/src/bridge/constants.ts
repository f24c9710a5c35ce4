import type { DownloadState, RemoteConfig } from "./types";

export const defaultRemoteConfig: RemoteConfig = Object.freeze({
  features: Object.freeze({ optimize: true, booking: true, checkin: true, installer: true }),
  maintenance: Object.freeze({ enabled: false, message: "" }),
  disclaimer: null,
}) as RemoteConfig;

export const BOOKING_AUTH_PREFIX = "BOOKING_AUTH:";

// The download record before anything was started in this run.
export const initialDownload: DownloadState = Object.freeze({
  status: "idle",
  receivedBytes: 0,
  totalBytes: 0,
  bytesPerSecond: 0,
  etaSeconds: null,
  fileName: null,
  filePath: null,
  error: null,
  resignCount: 0,
}) as DownloadState;
