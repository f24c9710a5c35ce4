import { useEffect, useRef, useState } from "react";
import { getBridge } from "../bridge";
import type { AppBridge } from "../bridge/types";
import { focusSignInForm, LoginScreen } from "../views/LoginScreen";
import {
  AboutDialog,
  AnnouncementDialog,
  InstallerDialog,
  MainView,
  preloadViews,
  RemoteMessageDialog,
  UpdateDialog,
} from "./deferred-views";
import { focusPageHeading } from "../views/modal-layer";
import { useLoaded } from "./lazy-view";
import { useBusy } from "./run-busy";
import { Sidebar } from "./Sidebar";
import { useAnnouncements } from "./state/use-announcements";
import { useDialogs } from "./state/use-dialogs";
import { useDownload } from "./state/use-download";
import { useNavigation } from "./state/use-navigation";
import { useOptimizer } from "./state/use-optimizer";
import { usePoints } from "./state/use-points";
import { useRemoteConfig } from "./state/use-remote-config";
import { useSession } from "./state/use-session";
import { useSessionEvents } from "./state/use-session-events";
import { useSignInLoad } from "./state/use-sign-in-load";
import { useUpdate } from "./state/use-update";

export { appendSample, HISTORY_LIMIT, initialStatus } from "./state/use-optimizer";
export { JUST_AWARDED_MS } from "./state/use-points";
export { hasUpdateDot, showsUpdateDialog } from "./state/use-update";

export interface AppRootProps {
  // Injection point for tests; the page uses the bridge that getBridge selects.
  bridge?: AppBridge;
}

// The page root: each area keeps its own state; this wires the areas together and lays out the frame.
export function AppRoot({ bridge: injected }: AppRootProps = {}) {
  const [bridge] = useState<AppBridge>(() => injected ?? getBridge());
  const { busy, runBusy } = useBusy();

  const remoteConfig = useRemoteConfig(bridge);
  const bookingOn = remoteConfig.features.booking;
  const nav = useNavigation(bookingOn);
  const dialogs = useDialogs(bridge);
  // Every way out of a session returns the frame to the overview.
  const session = useSession(bridge, runBusy, nav.toOverview);
  const update = useUpdate(bridge, runBusy, session.account?.account ?? "", session.loggedIn);
  const optimizer = useOptimizer(bridge, runBusy);
  const download = useDownload(bridge, () => void optimizer.reloadDiagnostics());
  // Effects run in the order of these calls: at a sign-in the update check goes out first, then these queries.
  useSignInLoad(bridge, session.loggedIn, {
    appInfo: session.setAppInfo,
    status: optimizer.setStatus,
    update: update.snapshot,
    diag: optimizer.setDiag,
  });
  const points = usePoints(bridge, session.loggedIn, session.epoch);
  const announcements = useAnnouncements(bridge, runBusy, session.loggedIn, session.epoch);
  useSessionEvents(bridge, {
    ended: (notice) => {
      session.ended(notice);
      dialogs.clearMessages();
    },
    refresh: () => {
      session.reloadAccount();
      points.reload();
      announcements.reload();
    },
  });

  // The frame shows whole: the start-up placeholder stays until its main area has loaded. That
  // starts once the session is known, behind the sign-in form when signed out (a failure there
  // shows when the frame needs it); the other views follow once the frame shows.
  const known = session.session !== null;
  const frame = useLoaded(MainView, session.loggedIn);
  const framed = session.loggedIn && frame !== null;
  useEffect(() => {
    if (known) MainView.load().catch(() => undefined);
  }, [known]);
  useEffect(() => {
    if (framed) preloadViews().catch(() => undefined);
  }, [framed]);
  // The focus was in the sign-in form or in the frame, which the other replaces as a session starts
  // or ends: it goes to the overview's heading, or into the sign-in form.
  const signedOut = session.session !== null && !session.session.loggedIn;
  const shown = useRef<"form" | "frame" | null>(null);
  useEffect(() => {
    const now = framed ? "frame" : signedOut ? "form" : null;
    if (now === null || now === shown.current) return;
    if (shown.current === "form") focusPageHeading();
    else if (shown.current === "frame") focusSignInForm();
    shown.current = now;
  }, [framed, signedOut]);

  if (session.session === null || (session.loggedIn && !frame)) {
    return <div className="placeholder">{"正在启动…"}</div>;
  }

  if (!session.session.loggedIn) {
    const notice = session.sessionEndedNotice;
    // Each new notice starts a fresh form.
    const key = notice ? `${notice.code}\u0000${notice.message}` : "login";
    return <LoginScreen key={key} onSuccess={session.onSuccess} notice={notice} />;
  }

  const version = session.version;
  const messages = dialogs.remoteMessages;
  // Dialogs lie above the frame in this order; remote messages wait while the update dialog shows.
  return (
    <div className="shell">
      <Sidebar
        current={nav.current}
        bookingOn={bookingOn}
        unread={announcements.unread}
        updateDot={update.dot}
        busy={busy}
        version={version}
        onNavigate={nav.go}
        onLogout={session.onLogout}
        onAbout={dialogs.openAbout}
      />
      <MainView
        nav={nav}
        remoteConfig={remoteConfig}
        busy={busy}
        session={session}
        points={points}
        optimizer={optimizer}
        update={update}
        download={download}
        announcements={announcements}
        onOpenInstaller={dialogs.onOpenInstaller}
      />
      {announcements.openAnnouncement && (
        <AnnouncementDialog item={announcements.openAnnouncement} onClose={announcements.closeAnnouncement} />
      )}
      {messages.length > 0 && !update.dialog && (
        <RemoteMessageDialog
          key={messages[0].id}
          message={messages[0]}
          remaining={messages.length - 1}
          onClose={dialogs.dropMessage}
        />
      )}
      {dialogs.aboutOpen && <AboutDialog version={version} onClose={dialogs.closeAbout} />}
      {update.dialog && (
        <UpdateDialog
          update={update.update}
          currentVersion={version}
          onInstall={update.onInstallUpdate}
          onLater={update.onLater}
          onLogout={session.onLogout}
        />
      )}
      {dialogs.installerOpen && (
        <InstallerDialog dl={download.installerDownload} onClose={dialogs.closeInstaller} {...download.installer} />
      )}
    </div>
  );
}
