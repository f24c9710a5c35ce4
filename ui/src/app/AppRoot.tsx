import { useCallback, useEffect, useRef, useState } from "react";
import {
  defaultRemoteConfig,
  getBridge,
  initialDownload,
  initialUpdateState,
  isPreviewHost,
  isShellHost,
} from "../bridge";
import { idleProdDownload } from "../bridge/shell-bridge";
import type {
  AccountInfo,
  AnnouncementItem,
  AppBridge,
  AppInfo,
  Diagnostics,
  DownloadState,
  NetworkSample,
  OptimizeStatus,
  PointsInfo,
  ProdDownloadState,
  ProductUpdate,
  RemoteConfig,
  RemoteMessage,
  SessionEnded,
  SessionState,
  UpdateState,
} from "../bridge/types";
import logoUrl from "../assets/logo.png";
import { AboutDialog } from "../views/AboutDialog";
import { AccountPage } from "../views/AccountPage";
import { AnnouncementDialog } from "../views/AnnouncementDialog";
import { AnnouncementsPage } from "../views/AnnouncementsPage";
import { BookingPage } from "../views/BookingPage";
import { InstallerDialog } from "../views/InstallerDialog";
import { LegacyUpdatesPage } from "../views/LegacyUpdatesPage";
import { LoginScreen } from "../views/LoginScreen";
import { OverviewPage } from "../views/OverviewPage";
import { SettingsPage } from "../views/SettingsPage";
import { UpdateDialog } from "../views/UpdateDialog";
import { UpdatesPage } from "../views/UpdatesPage";
import type { SettingsTab } from "../views/props";
import { dragRegionProps } from "./drag-region";
import { NAV_GROUPS, type ViewId } from "./nav";
import { RemoteMessageDialog } from "./RemoteMessageDialog";
import { useBusy } from "./run-busy";
import { useScrollCue } from "../views/scroll-cue";

export const HISTORY_LIMIT = 20;
export const JUST_AWARDED_MS = 2600;

export const initialStatus: OptimizeStatus = {
  state: "idle",
  since: null,
  stoppedAt: null,
  sessionId: null,
  message: null,
  sample: null,
  realOptimization: false,
  adapterId: "unknown",
};

export function appendSample(history: NetworkSample[], sample: NetworkSample): NetworkSample[] {
  const last = history[history.length - 1];
  if (last && last.at === sample.at) return history;
  return [...history, sample].slice(-HISTORY_LIMIT);
}

export function showsUpdateDialog(update: UpdateState, dismissedVersion: string | null): boolean {
  if (update.version === null) return false;
  const s = update.status;
  if (s !== "available" && s !== "downloading" && s !== "installing" && s !== "error") return false;
  return update.force || s === "downloading" || s === "installing" || dismissedVersion !== update.version;
}

export function hasUpdateDot(productUpdate: ProductUpdate | null, update: UpdateState): boolean {
  return (
    productUpdate !== null ||
    update.status === "available" ||
    update.status === "downloading" ||
    update.status === "installing"
  );
}

export interface AppRootProps {
  // Injection point for tests; the page uses the bridge that getBridge selects.
  bridge?: AppBridge;
}

export function AppRoot({ bridge: injected }: AppRootProps = {}) {
  const [bridge] = useState<AppBridge>(() => injected ?? getBridge());
  const { busy, runBusy } = useBusy();
  const navCue = useScrollCue<HTMLElement>();
  const mainCue = useScrollCue<HTMLElement>();

  const [view, setView] = useState<ViewId>("overview");
  const [settingsTab, setSettingsTab] = useState<SettingsTab>("general");
  const [appInfo, setAppInfo] = useState<AppInfo | null>(null);
  const [account, setAccount] = useState<AccountInfo | null>(null);
  const [session, setSession] = useState<SessionState | null>(null);
  const [diag, setDiag] = useState<Diagnostics | null>(null);
  const [history, setHistory] = useState<NetworkSample[]>([]);
  const [installerOpen, setInstallerOpen] = useState(false);
  const [announcementItems, setAnnouncementItems] = useState<AnnouncementItem[]>([]);
  const [openAnnouncement, setOpenAnnouncement] = useState<AnnouncementItem | null>(null);
  const [aboutOpen, setAboutOpen] = useState(false);
  const [points, setPoints] = useState<PointsInfo | null>(null);
  const [checkingIn, setCheckingIn] = useState(false);
  const [justAwarded, setJustAwarded] = useState<number | null>(null);
  const [productUpdate, setProductUpdate] = useState<ProductUpdate | null>(null);
  const [prodDownload, setProdDownload] = useState<ProdDownloadState>(idleProdDownload);
  const [installerDownload, setInstallerDownload] = useState<DownloadState>(initialDownload);
  const [status, setStatus] = useState<OptimizeStatus>(initialStatus);
  const [update, setUpdate] = useState<UpdateState>(initialUpdateState);
  const [dismissedUpdateVersion, setDismissedUpdateVersion] = useState<string | null>(null);
  const [remoteConfig, setRemoteConfig] = useState<RemoteConfig>(defaultRemoteConfig);
  const [sessionEndedNotice, setSessionEndedNotice] = useState<SessionEnded | null>(null);
  const [remoteMessages, setRemoteMessages] = useState<RemoteMessage[]>([]);

  const mounted = useRef(true);
  const awardTimer = useRef<number | null>(null);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
      if (awardTimer.current !== null) window.clearTimeout(awardTimer.current);
    };
  }, []);

  // 1. Remote configuration and the live events.
  useEffect(() => {
    void bridge.getRemoteConfig().then((r) => {
      if (r.ok && mounted.current) setRemoteConfig(r.data);
    });
    const subs = [
      bridge.onRemoteConfig((cfg) => setRemoteConfig(cfg)),
      bridge.onSessionEnded((ended) => {
        setSessionEndedNotice(ended);
        setAccount(null);
        setSession((prev) => ({ loggedIn: false, account: null, apiBase: prev?.apiBase ?? "" }));
        setView("overview");
        setRemoteMessages([]);
      }),
      bridge.onRemoteMessage((msg) =>
        setRemoteMessages((queue) => (queue.some((m) => m.id === msg.id) ? queue : [...queue, msg])),
      ),
      bridge.onRemoteRefresh(() => {
        void bridge.getSession().then((r) => {
          if (r.ok && r.data.loggedIn && mounted.current) setAccount(r.data.account);
        });
        void bridge.getPoints().then((r) => {
          if (r.ok && mounted.current) setPoints(r.data);
        });
        void bridge.getAnnouncements().then((r) => {
          if (r.ok && mounted.current) setAnnouncementItems(r.data);
        });
      }),
    ];
    return () => subs.forEach((unsubscribe) => unsubscribe());
  }, [bridge]);

  // 2. The booking view goes away with its switch.
  const bookingOn = remoteConfig.features.booking;
  useEffect(() => {
    if (!bookingOn && view === "booking") setView("overview");
  }, [bookingOn, view]);

  // 3. An update check whenever someone signs in.
  const accountName = account?.account ?? "";
  useEffect(() => {
    if (!accountName) return;
    void bridge.checkUpdate().then((r) => {
      if (r.ok && mounted.current) setUpdate(r.data);
    });
  }, [bridge, accountName]);

  // 4. Session, status, download, announcements, diagnostics.
  useEffect(() => {
    let live = true;
    void bridge.getSession().then((r) => {
      if (!live) return;
      if (r.ok) {
        setSession(r.data);
        if (r.data.loggedIn) setAccount(r.data.account);
      } else {
        setSession({ loggedIn: false, account: null, apiBase: "未知" });
      }
    });
    const subs = [
      bridge.onStatus((s) => {
        setStatus(s);
        if (s.sample) {
          const sample = s.sample;
          setHistory((h) => appendSample(h, sample));
        }
      }),
      bridge.onUpdate((u) => setUpdate(u)),
      bridge.onDownload((dl) => {
        setInstallerDownload(dl);
        if (dl.status === "done") {
          void bridge.getDiagnostics().then((r) => {
            if (r.ok && live) setDiag(r.data);
          });
        }
      }),
    ];
    void bridge.getDownload().then((r) => {
      if (r.ok && live) setInstallerDownload(r.data);
    });
    void bridge.getAnnouncements().then((r) => {
      if (r.ok && live) setAnnouncementItems(r.data);
    });
    subs.push(bridge.onAnnouncements((items) => setAnnouncementItems(items)));
    void bridge.getProdDownload().then((r) => {
      if (r.ok && live) setProdDownload(r.data);
    });
    subs.push(bridge.onProdDownload((dl) => setProdDownload(dl)));
    subs.push(bridge.onDiagnostics((d) => setDiag(d)));
    return () => {
      live = false;
      subs.forEach((unsubscribe) => unsubscribe());
    };
  }, [bridge]);

  // 5. Loading after sign-in; answers that arrive after a sign-out are dropped.
  const loggedIn = session?.loggedIn ?? false;
  useEffect(() => {
    if (!loggedIn) {
      setPoints(null);
      setProductUpdate(null);
      return;
    }
    let live = true;
    void Promise.all([bridge.getAppInfo(), bridge.getStatus(), bridge.getUpdateState(), bridge.getDiagnostics()]).then(
      ([info, st, upd, dg]) => {
        if (!live) return;
        if (info.ok) setAppInfo(info.data);
        if (st.ok) setStatus(st.data);
        if (upd.ok) setUpdate(upd.data);
        if (dg.ok) setDiag(dg.data);
      },
    );
    void bridge.probe();
    void bridge.getPoints().then((r) => {
      if (r.ok && live) setPoints(r.data);
    });
    // The query at mount ran without a session; now the service answers for this user.
    void bridge.getAnnouncements().then((r) => {
      if (r.ok && live) setAnnouncementItems(r.data);
    });
    void bridge.getProductUpdate().then((r) => {
      if (r.ok && live) setProductUpdate(r.data);
    });
    return () => {
      live = false;
    };
  }, [bridge, loggedIn]);

  // Actions handed to the views.
  const onStart = useCallback(() => void runBusy(() => bridge.startOptimize()), [bridge, runBusy]);
  const onStop = useCallback(() => void runBusy(() => bridge.stopOptimize()), [bridge, runBusy]);
  const onProbe = useCallback(() => void runBusy(() => bridge.probe()), [bridge, runBusy]);
  const onLaunch = useCallback(() => void runBusy(() => bridge.launchGame()), [bridge, runBusy]);
  const onRecheckGame = useCallback(
    () =>
      void runBusy(async () => {
        const r = await bridge.getDiagnostics();
        if (r.ok && mounted.current) setDiag(r.data);
      }),
    [bridge, runBusy],
  );
  const onCheckUpdate = useCallback(
    () =>
      void runBusy(async () => {
        const r = await bridge.checkUpdate();
        if (r.ok && mounted.current) setUpdate(r.data);
      }),
    [bridge, runBusy],
  );
  const onMarkAllRead = useCallback(
    () =>
      void runBusy(async () => {
        await bridge.markAllAnnouncementsRead();
        if (mounted.current) setAnnouncementItems((items) => items.map((i) => ({ ...i, read: true })));
      }),
    [bridge, runBusy],
  );
  const onLogout = useCallback(
    () =>
      void runBusy(async () => {
        const r = await bridge.logout();
        if (r.ok && mounted.current) {
          setSession(r.data);
          setAccount(null);
          setView("overview");
        }
      }),
    [bridge, runBusy],
  );
  const onCheckIn = useCallback(async () => {
    setCheckingIn(true);
    try {
      const r = await bridge.checkIn();
      if (r.ok && mounted.current) {
        setPoints(r.data);
        if (!r.data.already && r.data.awarded > 0) {
          setJustAwarded(r.data.awarded);
          if (awardTimer.current !== null) window.clearTimeout(awardTimer.current);
          awardTimer.current = window.setTimeout(() => {
            awardTimer.current = null;
            setJustAwarded(null);
          }, JUST_AWARDED_MS);
        }
      }
    } finally {
      if (mounted.current) setCheckingIn(false);
    }
  }, [bridge]);
  const onInstallUpdate = useCallback(() => void bridge.installUpdate(), [bridge]);
  const onOpenUserData = useCallback(() => void bridge.openUserData(), [bridge]);
  const onOpenDiagnostics = useCallback(() => {
    setSettingsTab("network");
    setView("settings");
  }, []);
  const onOpenAnn = useCallback(
    (item: AnnouncementItem) => {
      setOpenAnnouncement(item);
      void bridge.markAnnouncementRead(item.id, item.updatedAt).then(() => {
        if (!mounted.current) return;
        setAnnouncementItems((items) =>
          items.map((i) => (i.id === item.id && i.updatedAt === item.updatedAt ? { ...i, read: true } : i)),
        );
      });
    },
    [bridge],
  );
  const onOpenInstaller = useCallback(() => setInstallerOpen(true), []);
  const onLater = useCallback(() => setDismissedUpdateVersion(update.version), [update.version]);
  const onSuccess = useCallback((acct: AccountInfo) => {
    setSessionEndedNotice(null);
    setAccount(acct);
    setSession((prev) => ({ loggedIn: true, account: acct, apiBase: prev?.apiBase ?? "" }));
  }, []);
  const onRefreshProductUpdate = useCallback(() => {
    void bridge.getProductUpdate().then((r) => {
      if (r.ok && mounted.current) setProductUpdate(r.data);
    });
  }, [bridge]);

  if (session === null) {
    return <div className="placeholder">{"正在启动…"}</div>;
  }

  if (!session.loggedIn) {
    const key = sessionEndedNotice ? `${sessionEndedNotice.code}\u0000${sessionEndedNotice.message}` : "login";
    return <LoginScreen key={key} onSuccess={onSuccess} notice={sessionEndedNotice} />;
  }

  const unread = announcementItems.filter((i) => !i.read).length;
  const bannerAnn = announcementItems.find((i) => !i.read) ?? null;
  const updateDot = hasUpdateDot(productUpdate, update);
  const updateDialog = showsUpdateDialog(update, dismissedUpdateVersion);
  const version = appInfo?.version ?? null;
  const maintenance = remoteConfig.maintenance;
  const showMaintenance = maintenance.enabled && maintenance.message.trim() !== "";
  const current: ViewId = view === "booking" && !bookingOn ? "overview" : view;

  const renderView = () => {
    switch (current) {
      case "overview":
        return (
          <OverviewPage
            features={remoteConfig.features}
            disclaimer={remoteConfig.disclaimer}
            status={status}
            account={account}
            update={update}
            busy={busy}
            gameInstalled={diag ? diag.gameInstalled : null}
            onStart={onStart}
            onStop={onStop}
            onProbe={onProbe}
            onOpenDiagnostics={onOpenDiagnostics}
            onLaunch={onLaunch}
            onInstallUpdate={onInstallUpdate}
            onOpenInstaller={onOpenInstaller}
            onRecheckGame={onRecheckGame}
            onOpenAccount={() => setView("account")}
            bannerAnn={bannerAnn}
            onOpenAnn={onOpenAnn}
            points={points}
            checkingIn={checkingIn}
            justAwarded={justAwarded}
            onCheckIn={() => void onCheckIn()}
          />
        );
      case "booking":
        return <BookingPage account={account} />;
      case "updates":
        return isShellHost() ? (
          <UpdatesPage
            currentVersion={version}
            update={update}
            onCheck={onCheckUpdate}
            onInstall={onInstallUpdate}
            busy={busy}
          />
        ) : (
          <LegacyUpdatesPage
            currentVersion={version}
            update={productUpdate}
            dl={prodDownload}
            onDownload={(id) => void bridge.startProdDownload(id)}
            onPause={() => void bridge.pauseProdDownload()}
            onResume={() => void bridge.resumeProdDownload()}
            onCancel={() => void bridge.cancelProdDownload()}
            onReveal={() => void bridge.revealProdDownload()}
            onRefresh={onRefreshProductUpdate}
            busy={busy}
          />
        );
      case "announcements":
        return (
          <AnnouncementsPage items={announcementItems} onOpen={onOpenAnn} onMarkAllRead={onMarkAllRead} busy={busy} />
        );
      case "account":
        return <AccountPage account={account} appInfo={appInfo} busy={busy} onLogout={onLogout} />;
      case "settings":
        return (
          <SettingsPage
            initialTab={settingsTab}
            appInfo={appInfo}
            diag={diag}
            update={update}
            status={status}
            history={history}
            busy={busy}
            onProbe={onProbe}
            onCheckUpdate={onCheckUpdate}
            onInstallUpdate={onInstallUpdate}
            onOpenUserData={onOpenUserData}
            onOpenInstaller={onOpenInstaller}
          />
        );
    }
  };

  return (
    <div className="shell">
      <aside className="sidebar" {...dragRegionProps()}>
        <div className="brand">
          <img className="brand__logo" src={logoUrl} alt={"青屿知学 Greenisle Learning"} />
        </div>
        <nav ref={navCue} className="nav">
          {NAV_GROUPS.map((group) => (
            <div className="nav__group" key={group.label}>
              <div className="nav__group-label" aria-hidden="true">
                {group.label}
              </div>
              {group.items
                .filter((item) => item.id !== "booking" || bookingOn)
                .map((item) => (
                  <button
                    key={item.id}
                    type="button"
                    className="nav__item"
                    aria-current={current === item.id ? "page" : undefined}
                    onClick={() => {
                      setView(item.id);
                      if (item.id === "settings") setSettingsTab("general");
                    }}
                  >
                    {item.label}
                    {item.id === "announcements" && unread > 0 && <span className="nav__badge">{unread}</span>}
                    {item.id === "updates" && updateDot && (
                      <span className="nav__dot" role="img" aria-label={"有可用更新"} />
                    )}
                  </button>
                ))}
            </div>
          ))}
        </nav>
        <div className="sidebar__foot">
          <button type="button" className="btn btn--outline-ink btn--sidebar" disabled={busy} onClick={onLogout}>
            {"退出登录"}
          </button>
          <button
            type="button"
            className="version-chip version-chip--btn"
            aria-haspopup="dialog"
            onClick={() => setAboutOpen(true)}
          >
            <span className="version-chip__label">{isPreviewHost() ? "浏览器预览" : "当前版本"}</span>
            <span className="version-chip__value">{version ?? "—"}</span>
          </button>
        </div>
      </aside>
      <main ref={mainCue} className="main" key={current}>
        {showMaintenance && (
          <div className="maint-bar" role="status">
            <span className="maint-bar__label">{"维护通知"}</span>
            <span className="maint-bar__text">{maintenance.message}</span>
          </div>
        )}
        {renderView()}
      </main>
      {openAnnouncement && <AnnouncementDialog item={openAnnouncement} onClose={() => setOpenAnnouncement(null)} />}
      {remoteMessages.length > 0 && !updateDialog && (
        <RemoteMessageDialog
          key={remoteMessages[0].id}
          message={remoteMessages[0]}
          remaining={remoteMessages.length - 1}
          onClose={() => setRemoteMessages((queue) => queue.slice(1))}
        />
      )}
      {aboutOpen && <AboutDialog version={version} onClose={() => setAboutOpen(false)} />}
      {updateDialog && (
        <UpdateDialog
          update={update}
          currentVersion={version}
          onInstall={onInstallUpdate}
          onLater={onLater}
          onLogout={onLogout}
        />
      )}
      {installerOpen && (
        <InstallerDialog
          dl={installerDownload}
          onClose={() => setInstallerOpen(false)}
          onStart={() => void bridge.startDownload()}
          onPause={() => void bridge.pauseDownload()}
          onCancel={() => void bridge.cancelDownload()}
          onOpen={() => void bridge.openDownload()}
          onReveal={() => void bridge.revealDownload()}
        />
      )}
    </div>
  );
}
