// The properties AppRoot hands to each view and dialog. The views hold only their own form and
// display state; every action that reaches the backend is one of these handlers (the login view and
// the booking views call getBridge() themselves).
import type {
  AccountInfo,
  AnnouncementItem,
  AppInfo,
  Diagnostics,
  DownloadState,
  Features,
  NetworkSample,
  OptimizeStatus,
  PointsInfo,
  ProdDownloadState,
  ProductUpdate,
  RemoteMessage,
  SessionEnded,
  UpdateState,
} from "../bridge/types";

export type Action = () => void;

export interface LoginScreenProps {
  onSuccess: (account: AccountInfo) => void;
  notice: SessionEnded | null;
}

export interface OverviewPageProps {
  features: Features;
  disclaimer: string | null;
  status: OptimizeStatus;
  account: AccountInfo | null;
  update: UpdateState;
  busy: boolean;
  gameInstalled: boolean | null;
  onStart: Action;
  onStop: Action;
  onProbe: Action;
  onOpenDiagnostics: Action;
  onLaunch: Action;
  onInstallUpdate: Action;
  onOpenInstaller: Action;
  onRecheckGame: Action;
  // "查看权益" on the account strip; without it the link does nothing.
  onOpenAccount?: Action;
  bannerAnn: AnnouncementItem | null;
  onOpenAnn: (item: AnnouncementItem) => void;
  points: PointsInfo | null;
  checkingIn: boolean;
  justAwarded: number | null;
  onCheckIn: Action;
}

export interface BookingPageProps {
  account: AccountInfo | null;
}

export interface UpdatesPageProps {
  currentVersion: string | null;
  update: UpdateState;
  onCheck: Action;
  onInstall: Action;
  busy: boolean;
}

export interface LegacyUpdatesPageProps {
  currentVersion: string | null;
  update: ProductUpdate | null;
  dl: ProdDownloadState;
  onDownload: (updateId: string | number) => void;
  onPause: Action;
  onResume: Action;
  onCancel: Action;
  onReveal: Action;
  onRefresh: Action;
  busy: boolean;
}

export interface AnnouncementsPageProps {
  items: AnnouncementItem[];
  onOpen: (item: AnnouncementItem) => void;
  onMarkAllRead: Action;
  busy: boolean;
}

export interface AnnouncementBannerProps {
  item: AnnouncementItem;
  onOpen: (item: AnnouncementItem) => void;
}

export interface AccountPageProps {
  account: AccountInfo | null;
  appInfo: AppInfo | null;
  busy: boolean;
  onLogout: Action;
}

export type SettingsTab = "general" | "network";

export interface SettingsPageProps {
  initialTab: SettingsTab;
  appInfo: AppInfo | null;
  diag: Diagnostics | null;
  update: UpdateState;
  status: OptimizeStatus;
  history: NetworkSample[];
  busy: boolean;
  onProbe: Action;
  onCheckUpdate: Action;
  onInstallUpdate: Action;
  onOpenUserData: Action;
  onOpenInstaller: Action;
}

export interface AnnouncementDialogProps {
  item: AnnouncementItem;
  onClose: Action;
}

export interface RemoteMessageDialogProps {
  message: RemoteMessage;
  remaining: number;
  onClose: Action;
}

export interface AboutDialogProps {
  version: string | null;
  onClose: Action;
}

export interface UpdateDialogProps {
  update: UpdateState;
  currentVersion: string | null;
  onInstall: Action;
  onLater: Action;
  // Offered after a forced update failed, so that a retry that cannot succeed locks nobody in.
  onLogout: Action;
}

export interface InstallerDialogProps {
  dl: DownloadState;
  onClose: Action;
  onStart: Action;
  onPause: Action;
  onCancel: Action;
  onOpen: Action;
  onReveal: Action;
}
