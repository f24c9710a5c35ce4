// Values the backend spells too; scripts/check-contract holds each to the backend's.
import type { DownloadState, RemoteConfig } from "./types";

// The backend's RemoteConfig{}: every feature on, no maintenance, no disclaimer.
export const defaultRemoteConfig: RemoteConfig = Object.freeze({
  features: Object.freeze({ optimize: true, booking: true, checkin: true, installer: true }),
  maintenance: Object.freeze({ enabled: false, message: "" }),
  disclaimer: null,
});

export const BOOKING_AUTH_PREFIX = "BOOKING_AUTH:";

// The download record before anything was started in this run: the backend's DownloadState{}.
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
});
