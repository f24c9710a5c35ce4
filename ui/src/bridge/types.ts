// The page's own types around the bridge; the records exchanged with the backend are in the
// contract and re-exported here.

import type {
  CommandMethodName,
  EventMethodName,
  EventPayload,
  MethodParams,
  MethodResult,
  eventMethods,
} from "./contract";

export type * from "./contract";

export type BridgeResult<T = unknown> = { ok: true; data: T } | { ok: false; error: string };

export type UpdateStatus = "idle" | "checking" | "available" | "none" | "error" | "downloading" | "installing";

export interface UpdateState {
  status: UpdateStatus;
  version: string | null;
  percent: number | null;
  notes: string | null;
  error: string | null;
  force: boolean;
}

// The manual update package, which only a host-injected bridge can offer.

export interface ProductUpdate {
  id: string | number;
  version: string;
  title: string;
  notes: string;
  notesFormat: "html" | "markdown" | string;
  fileSize: number;
  publishedAt: string;
  forceUpdate: boolean;
  sha256: string | null;
}

export interface ProdDownloadState {
  status: string;
  updateId: string | number | null;
  receivedBytes: number;
  totalBytes: number;
  bytesPerSecond: number;
  fileName: string | null;
  filePath: string | null;
  error: string | null;
}

export type Unsubscribe = () => void;

// One method a command (contract.ts's commandMethods) and one an event (its eventMethods).
export type CommandMethods = {
  [M in CommandMethodName]: (...args: MethodParams<M>) => Promise<BridgeResult<MethodResult<M>>>;
};
export type EventMethods = {
  [M in EventMethodName]: (cb: (payload: EventPayload<(typeof eventMethods)[M]>) => void) => Unsubscribe;
};

export interface AppBridge extends CommandMethods, EventMethods {
  // The event carries a null payload; the callback takes none.
  onRemoteRefresh(cb: () => void): Unsubscribe;
  getUpdateState(): Promise<BridgeResult<UpdateState>>;
  checkUpdate(): Promise<BridgeResult<UpdateState>>;
  installUpdate(): Promise<BridgeResult<null>>;
  onUpdate(cb: (state: UpdateState) => void): Unsubscribe;
  getProductUpdate(): Promise<BridgeResult<ProductUpdate | null>>;
  startProdDownload(updateId: string | number): Promise<BridgeResult<null>>;
  getProdDownload(): Promise<BridgeResult<ProdDownloadState>>;
  pauseProdDownload(): Promise<BridgeResult<null>>;
  resumeProdDownload(): Promise<BridgeResult<null>>;
  cancelProdDownload(): Promise<BridgeResult<null>>;
  revealProdDownload(): Promise<BridgeResult<boolean>>;
  onProdDownload(cb: (dl: ProdDownloadState) => void): Unsubscribe;
}
