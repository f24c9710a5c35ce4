import { useCallback, useEffect, useState } from "react";
import type { AccountInfo, AppBridge, AppInfo, SessionEnded, SessionState } from "../../bridge/types";
import type { RunBusy } from "../run-busy";
import { useMounted } from "./use-mounted";

// Who is signed in, and why the last session ended. `onSignedOut` runs on both ways out: a sign-out
// and the service ending the session.
export function useSession(bridge: AppBridge, runBusy: RunBusy, onSignedOut: () => void) {
  // null while the first session query is still out.
  const [session, setSession] = useState<SessionState | null>(null);
  const [account, setAccount] = useState<AccountInfo | null>(null);
  const [sessionEndedNotice, setSessionEndedNotice] = useState<SessionEnded | null>(null);
  const [appInfo, setAppInfo] = useState<AppInfo | null>(null);
  const mounted = useMounted();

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
    return () => {
      live = false;
    };
  }, [bridge]);

  const onSuccess = useCallback((acct: AccountInfo) => {
    setSessionEndedNotice(null);
    setAccount(acct);
    setSession((prev) => ({ loggedIn: true, account: acct, apiBase: prev?.apiBase ?? "" }));
  }, []);

  const onLogout = useCallback(
    () =>
      void runBusy(async () => {
        const r = await bridge.logout();
        if (r.ok && mounted.current) {
          setSession(r.data);
          setAccount(null);
          onSignedOut();
        }
      }),
    [bridge, runBusy, mounted, onSignedOut],
  );

  const ended = useCallback(
    (notice: SessionEnded) => {
      setSessionEndedNotice(notice);
      setAccount(null);
      setSession((prev) => ({ loggedIn: false, account: null, apiBase: prev?.apiBase ?? "" }));
      onSignedOut();
    },
    [onSignedOut],
  );

  // The account's details may have changed on the service; the session itself stays.
  const reloadAccount = useCallback(() => {
    void bridge.getSession().then((r) => {
      if (r.ok && r.data.loggedIn && mounted.current) setAccount(r.data.account);
    });
  }, [bridge, mounted]);

  return {
    session,
    loggedIn: session?.loggedIn ?? false,
    account,
    sessionEndedNotice,
    appInfo,
    version: appInfo?.version ?? null,
    setAppInfo,
    onSuccess,
    onLogout,
    ended,
    reloadAccount,
  };
}

export type Session = ReturnType<typeof useSession>;
