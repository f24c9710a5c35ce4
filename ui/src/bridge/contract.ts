// The page's side of the contract with the backend: the records the commands take and answer
// and the events carry, every command with its argument keys and types and its result, and every
// event with its payload. The backend's side is the dispatcher's table (src/app/dispatch.cpp) with
// the bodies' result types in the commands.hpp files, src/core/events.hpp and the records' JSON
// forms (src/types/records.hpp); scripts/check-contract fails when the two sides differ on a name,
// an argument's key or type, a result's or a payload's type, or a record's key or its type. It
// also holds constants.ts to the backend's values.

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

// The commands. Argument keys are the names the backend reads; a command without arguments takes
// an empty object.

type NoArgs = Record<string, never>;

export interface Commands {
  get_session: { args: NoArgs; result: SessionState };
  login: { args: { account: string; phone: string }; result: LoginOutcome };
  logout: { args: NoArgs; result: SessionState };
  get_account: { args: NoArgs; result: AccountInfo | null };
  app_info: { args: NoArgs; result: AppInfo };
  launch_game: { args: NoArgs; result: LaunchResult };
  get_diagnostics: { args: NoArgs; result: Diagnostics };
  open_user_data: { args: NoArgs; result: null };
  native_zoom_supported: { args: NoArgs; result: boolean };
  get_announcements: { args: NoArgs; result: AnnouncementItem[] };
  mark_announcement_read: { args: { id: number; updatedAt: string }; result: null };
  mark_all_announcements_read: { args: NoArgs; result: null };
  get_points: { args: NoArgs; result: PointsInfo };
  check_in: { args: NoArgs; result: CheckInResult };
  get_remote_config: { args: NoArgs; result: RemoteConfig };
  get_status: { args: NoArgs; result: OptimizeStatus };
  probe: { args: NoArgs; result: NetworkSample };
  start_optimize: { args: NoArgs; result: OptimizeStatus };
  stop_optimize: { args: NoArgs; result: OptimizeStatus };
  get_download: { args: NoArgs; result: DownloadState };
  start_download: { args: NoArgs; result: null };
  pause_download: { args: NoArgs; result: null };
  cancel_download: { args: NoArgs; result: null };
  reveal_download: { args: NoArgs; result: null };
  open_download: { args: NoArgs; result: null };
  app_update_check: { args: NoArgs; result: AppUpdateInfo | null };
  app_update_install: { args: NoArgs; result: null };
  booking_session: { args: NoArgs; result: BookingSession };
  booking_connect: { args: { phone: string }; result: BookingSession };
  booking_week: { args: NoArgs; result: BookingWeek };
  booking_book: { args: { req: BookRequest }; result: BookResult };
  booking_pay_status: { args: { outTradeNo: string }; result: PayStatus };
  booking_reopen_pay: { args: { outTradeNo: string }; result: null };
  booking_cancel_order: { args: { outTradeNo: string }; result: null };
  booking_mine: { args: NoArgs; result: MyBooking[] };
  booking_cancel: { args: { id: number; confirmRefund: boolean }; result: CancelResult };
  booking_open_site: { args: { path: string }; result: null };
  booking_open_meeting: { args: { url: string }; result: null };
}

export type CommandName = keyof Commands;
export type CommandArgs<C extends CommandName> = Commands[C]["args"];
export type CommandResult<C extends CommandName> = Commands[C]["result"];
// The arguments after the command's name: none may be given for a command that takes none.
export type CommandArgsParam<C extends CommandName> =
  CommandArgs<C> extends NoArgs ? [args?: NoArgs] : [args: CommandArgs<C>];

// The bridge's methods that call one command each: the method's name, then the command and its
// argument keys in the order of the method's parameters. AppBridge's types for them come from here
// and the Commands above (ui/src/bridge/types.ts).
export const commandMethods = {
  getAppInfo: ["app_info"],
  getAccount: ["get_account"],
  getSession: ["get_session"],
  login: ["login", "account", "phone"],
  logout: ["logout"],
  getStatus: ["get_status"],
  probe: ["probe"],
  startOptimize: ["start_optimize"],
  stopOptimize: ["stop_optimize"],
  launchGame: ["launch_game"],
  getDiagnostics: ["get_diagnostics"],
  openUserData: ["open_user_data"],
  getAnnouncements: ["get_announcements"],
  markAnnouncementRead: ["mark_announcement_read", "id", "updatedAt"],
  markAllAnnouncementsRead: ["mark_all_announcements_read"],
  getPoints: ["get_points"],
  checkIn: ["check_in"],
  bookingSession: ["booking_session"],
  bookingConnect: ["booking_connect", "phone"],
  bookingWeek: ["booking_week"],
  bookingBook: ["booking_book", "req"],
  bookingPayStatus: ["booking_pay_status", "outTradeNo"],
  bookingReopenPay: ["booking_reopen_pay", "outTradeNo"],
  bookingCancelOrder: ["booking_cancel_order", "outTradeNo"],
  bookingMine: ["booking_mine"],
  bookingCancel: ["booking_cancel", "id", "confirmRefund"],
  bookingOpenSite: ["booking_open_site", "path"],
  bookingOpenMeeting: ["booking_open_meeting", "url"],
  getDownload: ["get_download"],
  startDownload: ["start_download"],
  pauseDownload: ["pause_download"],
  cancelDownload: ["cancel_download"],
  revealDownload: ["reveal_download"],
  openDownload: ["open_download"],
  getRemoteConfig: ["get_remote_config"],
} as const satisfies Record<string, readonly [CommandName, ...string[]]>;

export type CommandMethodName = keyof typeof commandMethods;
type MethodCommand<M extends CommandMethodName> = (typeof commandMethods)[M][0];
type MethodKeys<M extends CommandMethodName> =
  (typeof commandMethods)[M] extends readonly [CommandName, ...infer K extends readonly string[]] ? K : never;
// The method's parameters: the command's argument types in the order its keys are listed.
type ArgTypes<A, K extends readonly string[]> = { -readonly [I in keyof K]: K[I] extends keyof A ? A[K[I]] : never };
export type MethodParams<M extends CommandMethodName> = ArgTypes<CommandArgs<MethodCommand<M>>, MethodKeys<M>>;
export type MethodResult<M extends CommandMethodName> = CommandResult<MethodCommand<M>>;

// Every method lists each of its command's argument keys, and no other.
type ListsEveryKey<M extends CommandMethodName> = M extends unknown
  ? CommandArgs<MethodCommand<M>> extends NoArgs
    ? MethodKeys<M> extends readonly []
      ? true
      : M
    : [
          | Exclude<keyof CommandArgs<MethodCommand<M>>, MethodKeys<M>[number]>
          | Exclude<MethodKeys<M>[number], keyof CommandArgs<MethodCommand<M>>>,
        ] extends [never]
      ? true
      : M
  : never;
type Assert<T extends true> = T;
export type MethodsListEveryKey = Assert<ListsEveryKey<CommandMethodName>>;

// The bridge's methods that hand on one event each.
export const eventMethods = {
  onAnnouncements: "push-announcements",
  onDownload: "push-download",
  onDiagnostics: "push-diagnostics",
  onStatus: "push-status",
  onRemoteConfig: "remote-config",
  onSessionEnded: "session-ended",
  onRemoteMessage: "remote-message",
} as const satisfies Record<string, EventName>;

export type EventMethodName = keyof typeof eventMethods;

// The events the backend pushes to every window.

export interface Events {
  "push-status": OptimizeStatus;
  "push-diagnostics": Diagnostics;
  "push-announcements": AnnouncementItem[];
  "push-download": DownloadState;
  "remote-config": RemoteConfig;
  "session-ended": SessionEnded;
  "remote-message": RemoteMessage;
  "remote-refresh": null;
  "remote-update-check": null;
  "app-update-progress": UpdateProgress;
}

export type EventName = keyof Events;
export type EventPayload<E extends EventName> = Events[E];
