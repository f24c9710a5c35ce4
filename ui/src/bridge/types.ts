// The page's own types around the bridge; the records exchanged with the backend are in the
// contract and re-exported here.

import type {
  AccountInfo,
  AnnouncementItem,
  AppInfo,
  BookRequest,
  BookResult,
  BookingSession,
  BookingWeek,
  CancelResult,
  CheckInResult,
  Diagnostics,
  DownloadState,
  LaunchResult,
  LoginOutcome,
  MyBooking,
  NetworkSample,
  OptimizeStatus,
  PayStatus,
  PointsInfo,
  RemoteConfig,
  RemoteMessage,
  SessionEnded,
  SessionState,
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

export interface AppBridge {
  getAppInfo(): Promise<BridgeResult<AppInfo>>;
  getAccount(): Promise<BridgeResult<AccountInfo | null>>;
  getSession(): Promise<BridgeResult<SessionState>>;
  login(account: string, phone: string): Promise<BridgeResult<LoginOutcome>>;
  logout(): Promise<BridgeResult<SessionState>>;
  getStatus(): Promise<BridgeResult<OptimizeStatus>>;
  probe(): Promise<BridgeResult<NetworkSample>>;
  startOptimize(): Promise<BridgeResult<OptimizeStatus>>;
  stopOptimize(): Promise<BridgeResult<OptimizeStatus>>;
  launchGame(): Promise<BridgeResult<LaunchResult>>;
  getDiagnostics(): Promise<BridgeResult<Diagnostics>>;
  openUserData(): Promise<BridgeResult<null>>;
  getAnnouncements(): Promise<BridgeResult<AnnouncementItem[]>>;
  markAnnouncementRead(id: number, updatedAt: string): Promise<BridgeResult<null>>;
  markAllAnnouncementsRead(): Promise<BridgeResult<null>>;
  onAnnouncements(cb: (items: AnnouncementItem[]) => void): Unsubscribe;
  getPoints(): Promise<BridgeResult<PointsInfo>>;
  checkIn(): Promise<BridgeResult<CheckInResult>>;
  bookingSession(): Promise<BridgeResult<BookingSession>>;
  bookingConnect(phone: string): Promise<BridgeResult<BookingSession>>;
  bookingWeek(): Promise<BridgeResult<BookingWeek>>;
  bookingBook(req: BookRequest): Promise<BridgeResult<BookResult>>;
  bookingPayStatus(outTradeNo: string): Promise<BridgeResult<PayStatus>>;
  bookingReopenPay(outTradeNo: string): Promise<BridgeResult<null>>;
  bookingCancelOrder(outTradeNo: string): Promise<BridgeResult<null>>;
  bookingMine(): Promise<BridgeResult<MyBooking[]>>;
  bookingCancel(id: number, confirmRefund: boolean): Promise<BridgeResult<CancelResult>>;
  bookingOpenSite(path: string): Promise<BridgeResult<null>>;
  bookingOpenMeeting(url: string): Promise<BridgeResult<null>>;
  getDownload(): Promise<BridgeResult<DownloadState>>;
  startDownload(): Promise<BridgeResult<null>>;
  pauseDownload(): Promise<BridgeResult<null>>;
  cancelDownload(): Promise<BridgeResult<null>>;
  revealDownload(): Promise<BridgeResult<null>>;
  openDownload(): Promise<BridgeResult<null>>;
  onDownload(cb: (dl: DownloadState) => void): Unsubscribe;
  onDiagnostics(cb: (diag: Diagnostics) => void): Unsubscribe;
  onStatus(cb: (status: OptimizeStatus) => void): Unsubscribe;
  getRemoteConfig(): Promise<BridgeResult<RemoteConfig>>;
  onRemoteConfig(cb: (cfg: RemoteConfig) => void): Unsubscribe;
  onSessionEnded(cb: (ended: SessionEnded) => void): Unsubscribe;
  onRemoteMessage(cb: (msg: RemoteMessage) => void): Unsubscribe;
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
