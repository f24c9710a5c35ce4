import { useCallback, useEffect, useRef, useState } from "react";
import type { AccountInfo, AppBridge, AppInfo, SessionEnded, SessionState } from "../../bridge/types";
import type { RunBusy } from "../run-busy";
import { askedNow, type SessionEpoch } from "./session-epoch";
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
  // Moved on at once (not at the next render), so that an answer that lands in between is dropped.
  const epoch = useRef(0);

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
    epoch.current += 1;
    setSessionEndedNotice(null);
    setAccount(acct);
    setSession((prev) => ({ loggedIn: true, account: acct, apiBase: prev?.apiBase ?? "" }));
  }, []);

  const onLogout = useCallback(
    () =>
      void runBusy(async () => {
        const r = await bridge.logout();
        if (r.ok && mounted.current) {
          epoch.current += 1;
          setSession(r.data);
          setAccount(null);
          onSignedOut();
        }
      }),
    [bridge, runBusy, mounted, onSignedOut],
  );

  const ended = useCallback(
    (notice: SessionEnded) => {
      epoch.current += 1;
      setSessionEndedNotice(notice);
      setAccount(null);
      setSession((prev) => ({ loggedIn: false, account: null, apiBase: prev?.apiBase ?? "" }));
      onSignedOut();
    },
    [onSignedOut],
  );

  // The account's details may have changed on the service; the session itself stays.
  const reloadAccount = useCallback(() => {
    const current = askedNow(epoch);
    void bridge.getSession().then((r) => {
      if (r.ok && r.data.loggedIn && mounted.current && current()) setAccount(r.data.account);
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
    epoch: epoch as SessionEpoch,
  };
}

export type Session = ReturnType<typeof useSession>;
