import { isShellHost } from "../bridge";
import type { RemoteConfig } from "../bridge/types";
import { OverviewPage } from "../views/OverviewPage";
import { useScrollCue } from "../views/scroll-cue";
import type { Action } from "../views/props";
import type { Announcements } from "./state/use-announcements";
import type { Download } from "./state/use-download";
import type { Navigation } from "./state/use-navigation";
import type { Optimizer } from "./state/use-optimizer";
import type { Points } from "./state/use-points";
import type { Session } from "./state/use-session";
import type { Update } from "./state/use-update";
import {
  AccountPage,
  AnnouncementsPage,
  BookingPage,
  LegacyUpdatesPage,
  SettingsPage,
  UpdatesPage,
} from "./deferred-views";

export interface MainViewProps {
  nav: Navigation;
  remoteConfig: RemoteConfig;
  busy: boolean;
  session: Session;
  points: Points;
  optimizer: Optimizer;
  update: Update;
  download: Download;
  announcements: Announcements;
  onOpenInstaller: Action;
}

// The maintenance bar and the current view. The area is re-created with each view, so every view
// starts scrolled to the top and plays its entry animation.
export function MainView(props: MainViewProps) {
  const { nav, remoteConfig, busy, session, points, optimizer, update, download, announcements } = props;
  const mainCue = useScrollCue<HTMLElement>();
  const maintenance = remoteConfig.maintenance;
  const showMaintenance = maintenance.enabled && maintenance.message.trim() !== "";

  const renderView = () => {
    switch (nav.current) {
      case "overview":
        return (
          <OverviewPage
            features={remoteConfig.features}
            disclaimer={remoteConfig.disclaimer}
            status={optimizer.status}
            account={session.account}
            update={update.update}
            busy={busy}
            gameInstalled={optimizer.diag ? optimizer.diag.gameInstalled : null}
            onStart={optimizer.onStart}
            onStop={optimizer.onStop}
            onProbe={optimizer.onProbe}
            onOpenDiagnostics={nav.onOpenDiagnostics}
            onLaunch={optimizer.onLaunch}
            onInstallUpdate={update.onInstallUpdate}
            onOpenInstaller={props.onOpenInstaller}
            onRecheckGame={optimizer.onRecheckGame}
            onOpenAccount={() => nav.go("account")}
            bannerAnn={announcements.bannerAnn}
            onOpenAnn={announcements.onOpenAnn}
            points={points.points}
            checkingIn={points.checkingIn}
            justAwarded={points.justAwarded}
            onCheckIn={() => void points.onCheckIn()}
          />
        );
      case "booking":
        return <BookingPage account={session.account} />;
      case "updates":
        return isShellHost() ? (
          <UpdatesPage
            currentVersion={session.version}
            update={update.update}
            onCheck={update.onCheckUpdate}
            onInstall={update.onInstallUpdate}
            busy={busy}
          />
        ) : (
          <LegacyUpdatesPage
            currentVersion={session.version}
            update={update.productUpdate}
            dl={download.prodDownload}
            {...download.prod}
            onRefresh={update.onRefreshProductUpdate}
            busy={busy}
          />
        );
      case "announcements":
        return (
          <AnnouncementsPage
            items={announcements.announcementItems}
            onOpen={announcements.onOpenAnn}
            onMarkAllRead={announcements.onMarkAllRead}
            busy={busy}
          />
        );
      case "account":
        return (
          <AccountPage account={session.account} appInfo={session.appInfo} busy={busy} onLogout={session.onLogout} />
        );
      case "settings":
        return (
          <SettingsPage
            initialTab={nav.settingsTab}
            appInfo={session.appInfo}
            diag={optimizer.diag}
            update={update.update}
            status={optimizer.status}
            history={optimizer.history}
            busy={busy}
            onProbe={optimizer.onProbe}
            onCheckUpdate={update.onCheckUpdate}
            onInstallUpdate={update.onInstallUpdate}
            onOpenUserData={optimizer.onOpenUserData}
            onOpenInstaller={props.onOpenInstaller}
          />
        );
    }
  };

  return (
    <main ref={mainCue} className="main" key={nav.current}>
      {showMaintenance && (
        <div className="maint-bar" role="status">
          <span className="maint-bar__label">{"维护通知"}</span>
          <span className="maint-bar__text">{maintenance.message}</span>
        </div>
      )}
      {renderView()}
    </main>
  );
}
