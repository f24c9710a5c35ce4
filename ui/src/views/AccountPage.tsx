import { PlaceholderPage } from "./Placeholder";
import type { AccountPageProps } from "./props";

export function AccountPage({ account, busy, onLogout }: AccountPageProps) {
  return (
    <PlaceholderPage title={"我的账户"}>
      <p className="page__desc" data-selectable="">
        {account?.account ?? "—"}
      </p>
      <button className="btn btn--outline-ink" disabled={busy} onClick={onLogout}>
        {"退出登录"}
      </button>
    </PlaceholderPage>
  );
}
