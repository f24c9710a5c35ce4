import { useState } from "react";
import type { NetworkSample, UpdateStatus } from "../bridge/types";
import { formatClock, formatDateTime } from "./format";
import { LOSS_WARN_PCT, NETEXT_ADAPTER } from "./OverviewPage";
import { AlertNotice, InfoRow, MetricTile, PageSection } from "./parts";
import type { SettingsPageProps, SettingsTab } from "./props";
import { ScaleSlider } from "./ScaleSlider";
import { onTabKey } from "./tab-keys";

const settingsTabs: [SettingsTab, string][] = [
  ["general", "通用"],
  ["network", "网络诊断"],
];
const settingsTabIds = settingsTabs.map(([id]) => id);

export const updateStatusLabels: Record<UpdateStatus, string> = {
  idle: "尚未检查",
  checking: "正在检查…",
  available: "发现新版本",
  downloading: "正在下载…",
  installing: "正在安装，即将重启",
  none: "已是最新版本",
  error: "检查失败",
};

export function looksProxied(s: NetworkSample): boolean {
  return s.latencyMs !== null && s.latencyMs <= 5 && s.lossPct === 0;
}

// Widths of the history bars in percent of the track, on a scale of at least 60 ms.
export function historyBarWidth(history: NetworkSample[], s: NetworkSample): number {
  const m = Math.max(60, ...history.map((h) => h.latencyMs ?? 0));
  if (s.latencyMs === null) return 100;
  return Math.max(2, Math.round((s.latencyMs / m) * 100));
}

// Keys that stay with their sample when newer ones arrive, so only new bars grow in.
function historyKeys(history: NetworkSample[]): [NetworkSample, string][] {
  const seen = new Map<string, number>();
  return history.map((h) => {
    const n = seen.get(h.at) ?? 0;
    seen.set(h.at, n + 1);
    return [h, `${h.at}#${n}`];
  });
}

const warnLoss = (s: NetworkSample | null) => (s?.lossPct ?? 0) >= LOSS_WARN_PCT;

function GeneralTab({
  appInfo,
  diag,
  update,
  busy,
  onCheckUpdate,
  onInstallUpdate,
  onOpenUserData,
  onOpenInstaller,
}: SettingsPageProps) {
  const label = (updateStatusLabels[update.status] ?? update.status) + (update.version ? "（" + update.version + "）" : "");
  return (
    <>
      <PageSection title={"界面大小"} desc={"拖动滑块调整文字和界面的大小，调整后自动保存，下次打开沿用。"}>
        <div className="card page__card">
          <ScaleSlider />
        </div>
      </PageSection>
      <PageSection title={"版本与更新"}>
        <div className="card page__card">
          <InfoRow label={"当前版本"} value={appInfo?.version} mono />
          <InfoRow label={"更新状态"} value={label} />
          {update.status === "downloading" && (
            <InfoRow label={"下载进度"} value={update.percent === null ? null : update.percent + " %"} mono />
          )}
          {update.error && <InfoRow label={"错误"} value={update.error} />}
        </div>
        <div className="page__actions">
          <button type="button" className="btn btn--outline-ink" disabled={busy} onClick={onCheckUpdate}>
            {"检查更新"}
          </button>
          {update.status === "available" && (
            <button type="button" className="btn btn--primary" onClick={onInstallUpdate}>
              {"立即更新"}
            </button>
          )}
        </div>
        {update.notes && (
          <p className="page__hint" data-selectable="">
            {update.notes}
          </p>
        )}
      </PageSection>
      <PageSection title={"运行环境"} desc={"这些信息用于排障，联系技术支持时可以直接报。"}>
        <div className="card page__card">
          <InfoRow label={"服务地址"} value={diag?.apiBase} mono />
          <InfoRow label={"优化通道"} value={diag?.adapterId} mono />
          <InfoRow label={"真实优化能力"} value={diag ? (diag.adapterId === NETEXT_ADAPTER ? "已接入" : "未接入（演示通道）") : null} />
          <InfoRow label={"教育版"} value={diag ? (diag.gameInstalled ? "已安装" : "未检测到") : null} />
          {diag?.gamePath && <InfoRow label={"教育版路径"} value={diag.gamePath} mono />}
          <InfoRow label={"数据目录"} value={diag?.userDataPath} mono />
        </div>
        <div className="page__actions">
          <button type="button" className="btn btn--outline-ink" onClick={onOpenUserData}>
            {"打开数据目录"}
          </button>
          <button type="button" className="btn btn--outline-ink" onClick={onOpenInstaller}>
            {"下载教育版安装包"}
          </button>
        </div>
        {diag && diag.adapterId !== NETEXT_ADAPTER && <AlertNotice>{"当前优化通道为演示实现（" + diag.adapterId + "），尚未接入真实链路优化。 网络检测的数字是真实测量值，但「启动优化」不会改变网络。"}</AlertNotice>}
      </PageSection>
    </>
  );
}

function NetworkTab({ status, history, busy, onProbe }: SettingsPageProps) {
  const s = status.sample;
  const key = s?.at ?? "";
  return (
    <>
      <PageSection title={"当前网络"} desc={"每次检测会对目标做多轮 TCP 建连计时，取中位数作为延迟读数。"}>
        <div className="metrics">
          <MetricTile label={"延迟"} value={s?.latencyMs ?? null} unit={"ms"} refreshKey={key} />
          <MetricTile label={"丢包率"} value={s?.lossPct ?? null} unit={"%"} warn={warnLoss(s)} refreshKey={key} />
          <MetricTile label={"抖动"} value={s?.jitterMs ?? null} unit={"ms"} refreshKey={key} />
        </div>
      </PageSection>
      <PageSection title={"检测详情"}>
        <div className="card page__card">
          <InfoRow label={"成功次数"} value={s ? s.succeeded + " / " + s.attempts : null} mono />
          <InfoRow label={"探测目标"} value={s?.target} mono />
          <InfoRow label={"检测时间"} value={s ? formatDateTime(s.at) : null} />
        </div>
        <div className="page__actions">
          <button type="button" className="btn btn--outline-ink" disabled={busy} onClick={onProbe}>
            {busy ? "检测中…" : "重新检测"}
          </button>
        </div>
        {s && looksProxied(s) && <AlertNotice>{"延迟低于 5 毫秒且零丢包，通常说明这台电脑上的代理软件接管了这条连接 —— 读数反映的是本机代理，不是到服务器的真实链路。 要测真实网络，请先退出代理软件再检测一次。"}</AlertNotice>}
      </PageSection>
      <PageSection title={"最近检测记录"} desc={"只保留本次运行期间的记录，关闭应用后清空。"}>
        <div className="card page__card">
          {history.length === 0 ? (
            <p className="page__empty">{"还没有检测记录。点上面的「重新检测」开始。"}</p>
          ) : (
            historyKeys(history).reverse().map(([h, key]) => (
              <div className="bar" key={key}>
                <span className="bar__time">{formatClock(h.at)}</span>
                <div className="bar__track">
                  <div
                    className={warnLoss(h) ? "bar__fill bar__fill--warn" : "bar__fill"}
                    style={{ width: `${historyBarWidth(history, h)}%` }}
                  />
                </div>
                <span className="bar__val">{h.latencyMs === null ? "失败" : h.latencyMs + " ms"}</span>
              </div>
            ))
          )}
        </div>
      </PageSection>
    </>
  );
}

export function SettingsPage(props: SettingsPageProps) {
  const [tab, setTab] = useState<SettingsTab>(props.initialTab ?? "general");
  return (
    <div className="page">
      <div className="page__head">
        <h1 className="page__title page__title--lg">{"设置"}</h1>
        <div className="segmented" role="tablist" aria-label={"设置分类"}>
          {settingsTabs.map(([id, label]) => (
            <button
              type="button"
              key={id}
              role="tab"
              id={`settings-tab-${id}`}
              aria-selected={tab === id ? "true" : "false"}
              aria-controls="settings-panel"
              tabIndex={tab === id ? 0 : -1}
              className="segmented__item"
              onClick={() => setTab(id)}
              onKeyDown={(e) => onTabKey(e, settingsTabIds, id, setTab)}
            >
              {label}
            </button>
          ))}
        </div>
      </div>
      <div role="tabpanel" id="settings-panel" aria-labelledby={`settings-tab-${tab}`} key={tab}>
        {tab === "network" ? <NetworkTab {...props} /> : <GeneralTab {...props} />}
      </div>
    </div>
  );
}
