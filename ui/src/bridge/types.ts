// Records exchanged with the backend, in the shapes the commands answer and the events carry.

export type BridgeResult<T = unknown> = { ok: true; data: T } | { ok: false; error: string };

export interface AppInfo {
  version: string;
  platform: string;
  arch: string;
  deviceId: string;
}

export interface AccountInfo {
  account: string;
  phoneMasked: string;
  entitlementUntil: string | null;
  benefitNote: string | null;
}

export interface SessionState {
  loggedIn: boolean;
  account: AccountInfo | null;
  apiBase: string;
}

export interface LoginOutcome {
  ok: boolean;
  reason: string | null;
  account: AccountInfo | null;
}

export type OptimizeState = "idle" | "probing" | "starting" | "active" | "stopping" | "error";

export interface NetworkSample {
  at: string;
  latencyMs: number | null;
  lossPct: number | null;
  jitterMs: number | null;
  target: string;
  attempts: number;
  succeeded: number;
}

export interface OptimizeStatus {
  state: OptimizeState;
  since: string | null;
  stoppedAt: string | null;
  sessionId: string | null;
  message: string | null;
  sample: NetworkSample | null;
  realOptimization: boolean;
  adapterId: string;
}

export interface LaunchResult {
  ok: boolean;
  reason: string | null;
}

export interface Diagnostics {
  gameInstalled: boolean;
  gamePath: string | null;
  apiBase: string;
  userDataPath: string;
  adapterId: string;
  realOptimization: boolean;
}

export interface AnnouncementItem {
  id: number;
  title: string;
  body: string;
  format: "html" | "markdown" | string;
  level: "info" | "warn" | "critical" | string;
  updatedAt: string;
  read: boolean;
}

export interface RewardItem {
  id: number;
  title: string;
  pointsRequired: number;
  stock: number;
  category: string | null;
}

export interface PointsInfo {
  totalPoints: number;
  availablePoints: number;
  usedPoints: number;
  checkedInToday: boolean;
  todayPoints: number;
  isWeekend: boolean;
  streakDays: number;
  checkInCount: number;
  rewards: RewardItem[];
}

export interface CheckInResult extends PointsInfo {
  awarded: number;
  already: boolean;
}

export type DownloadStatus = "idle" | "requesting" | "downloading" | "paused" | "verifying" | "done" | "error";

export interface DownloadState {
  status: DownloadStatus | string;
  receivedBytes: number;
  totalBytes: number;
  bytesPerSecond: number;
  etaSeconds: number | null;
  fileName: string | null;
  filePath: string | null;
  error: string | null;
  resignCount: number;
}

export interface Features {
  optimize: boolean;
  booking: boolean;
  checkin: boolean;
  installer: boolean;
}

export interface Maintenance {
  enabled: boolean;
  message: string;
}

export interface RemoteConfig {
  features: Features;
  maintenance: Maintenance;
  disclaimer: string | null;
}

export interface SessionEnded {
  code: string;
  message: string;
}

export interface RemoteMessage {
  id: number;
  title: string | null;
  body: string;
}

// Booking records.

export interface BookingSession {
  connected: boolean;
  email: string | null;
}

export interface BookingSlot {
  id: number;
  dayOfWeek: number;
  startTime: string;
  endTime: string;
  title: string;
  tier: string | null;
  tierLabel: string;
  feeCny: number | null;
  capacity: number;
  booked: number;
  mine: boolean;
}

export interface BookingPermission {
  canBook: boolean;
  windowOpen: boolean;
  windowLabel: string;
  weekCount: number;
  weekLimit: number;
}

export interface BookingWeek {
  weekStart: string;
  slots: BookingSlot[];
  permission: BookingPermission | null;
  balanceCny: number | null;
}

export type PayMethod = "free" | "wallet" | "alipay" | "wxpay";

export interface BookRequest {
  slotId: number;
  childName: string;
  childAccount: string;
  contactPhone: string;
  method: PayMethod | string;
}

export interface BookResult {
  done: boolean;
  message: string;
  outTradeNo: string | null;
  amountCny: number | null;
}

export interface PayStatus {
  status: string;
  paid: boolean;
}

export interface MyBooking {
  id: number;
  weekStart: string;
  dayOfWeek: number;
  startTime: string;
  endTime: string;
  title: string;
  tierLabel: string;
  feeCny: number | null;
  childName: string;
  meetingUrl: string;
  channelPassword: string;
}

export interface CancelResult {
  done: boolean;
  message: string;
  needsConfirm: boolean;
  originalFeeCny: number | null;
  feeDeductionCny: number | null;
  refundAmountCny: number | null;
}

// Self-update.

export interface AppUpdateInfo {
  version: string;
  notes: string | null;
  force: boolean;
}

export interface UpdateProgress {
  phase: "downloading" | "installing" | string;
  downloaded: number;
  total: number | null;
}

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
