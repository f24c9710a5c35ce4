import { InfoRow, PageSection } from "./parts";
import type { AccountPageProps } from "./props";

export function AccountPage({ account, appInfo, busy, onLogout }: AccountPageProps) {
  return (
    <div className="page">
      {/* The view shows no title of its own; assistive technology still gets one. */}
      <h1 className="visually-hidden">{"我的账户"}</h1>
      <PageSection title={"账户信息"}>
        <div className="card page__card">
          <InfoRow label={"账户"} value={account?.account} mono />
          <InfoRow label={"手机号"} value={account?.phoneMasked} mono />
        </div>
      </PageSection>
      <PageSection title={"使用权益"}>
        <div className="card page__card">
          {account?.entitlementUntil ? (
            <InfoRow label={"权益到期"} value={account.entitlementUntil} />
          ) : (
            <p className="page__note" data-selectable="">
              {account?.benefitNote ?? "你的账户尚未登记到期日。如对权益有疑问，请联系为你开通服务的老师或技术支持。"}
            </p>
          )}
        </div>
      </PageSection>
      <PageSection title={"设备"} desc={"联系技术支持时提供设备编号，可以更快定位问题。"}>
        <div className="card page__card">
          <InfoRow label={"设备编号"} value={appInfo?.deviceId} mono />
          <InfoRow label={"系统"} value={appInfo ? appInfo.platform + " · " + appInfo.arch : null} mono />
        </div>
      </PageSection>
      <section className="page__section">
        <button type="button" className="btn btn--outline-ink" disabled={busy} onClick={onLogout}>
          {"退出登录"}
        </button>
        <p className="page__hint">{"退出登录会先停止正在进行的优化，然后清除本机保存的登录状态。"}</p>
      </section>
    </div>
  );
}
