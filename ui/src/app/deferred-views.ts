import { lazyView } from "./lazy-view";

// Everything past the sign-in form loads when first needed: the frame's main area with the
// overview, the other views and the dialogs (the rich-text renderer comes with the views that show
// rich text).
export const MainView = lazyView(() => import("./MainView").then((m) => m.MainView));
export const BookingPage = lazyView(() => import("../views/BookingPage").then((m) => m.BookingPage));
export const UpdatesPage = lazyView(() => import("../views/UpdatesPage").then((m) => m.UpdatesPage));
export const LegacyUpdatesPage = lazyView(() =>
  import("../views/LegacyUpdatesPage").then((m) => m.LegacyUpdatesPage),
);
export const AnnouncementsPage = lazyView(() =>
  import("../views/AnnouncementsPage").then((m) => m.AnnouncementsPage),
);
export const AccountPage = lazyView(() => import("../views/AccountPage").then((m) => m.AccountPage));
export const SettingsPage = lazyView(() => import("../views/SettingsPage").then((m) => m.SettingsPage));
export const AnnouncementDialog = lazyView(() =>
  import("../views/AnnouncementDialog").then((m) => m.AnnouncementDialog),
);
export const RemoteMessageDialog = lazyView(() =>
  import("./RemoteMessageDialog").then((m) => m.RemoteMessageDialog),
);
export const AboutDialog = lazyView(() => import("../views/AboutDialog").then((m) => m.AboutDialog));
export const UpdateDialog = lazyView(() => import("../views/UpdateDialog").then((m) => m.UpdateDialog));
export const InstallerDialog = lazyView(() => import("../views/InstallerDialog").then((m) => m.InstallerDialog));

const ALL = [
  MainView,
  BookingPage,
  UpdatesPage,
  LegacyUpdatesPage,
  AnnouncementsPage,
  AccountPage,
  SettingsPage,
  AnnouncementDialog,
  RemoteMessageDialog,
  AboutDialog,
  UpdateDialog,
  InstallerDialog,
];

// Once the frame is on screen the rest loads in the background, so that a view or dialog opened
// later draws at once. A module that fails here fails again, visibly, when it is opened.
export function preloadViews(): Promise<unknown> {
  return Promise.all(ALL.map((v) => v.load()));
}
