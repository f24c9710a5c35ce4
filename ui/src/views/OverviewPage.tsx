import { useEffect, useState } from "react";
import type { OptimizeState, OptimizeStatus, PointsInfo } from "../bridge/types";
import { AnnouncementBanner } from "./AnnouncementBanner";
import { COOLDOWN_MS, cooldownSeconds, formatPoints, parseTime } from "./format";
import { AlertNotice } from "./parts";
import type { OverviewPageProps } from "./props";

export const NETEXT_ADAPTER = "halvo-netext-v1";
export const LOSS_WARN_PCT = 3;

const statusBadges: Record<OptimizeState, [string, string]> = {
  idle: ["未优化", "badge--outline"],
  probing: ["检测中", "badge--outline"],
  starting: ["启动中", "badge--outline"],
  active: ["已优化", "badge--ink"],
  stopping: ["停止中", "badge--outline"],
  error: ["异常", "badge--error"],
};

export function statusTitle(status: OptimizeStatus): string {
  switch (status.state) {
    case "probing":
      return "正在检测网络质量";
    case "starting":
      return "正在建立优化链路";
    case "stopping":
      return "正在停止优化";
    case "active":
      return "优化进行中";
    case "error":
      return "优化未能启动";
    default: {
      const s = status.sample;
      if (s && s.latencyMs === null) return "无法探测网络";
      if (s && (s.lossPct ?? 0) >= LOSS_WARN_PCT) return "网络链路待优化";
      return "网络状况良好";
    }
  }
}

export function statusDescription(status: OptimizeStatus): string {
  if (status.state === "error") return status.message ?? "请稍后重试，或联系技术支持。";
  if (status.state === "active") return "优化已生效。现在可以启动《我的世界教育版》。如果仍然进不去，请先关掉再重新启动一次游戏。";
  const s = status.sample;
  if (s && s.latencyMs === null) return "暂时测不到网络。请确认这台电脑已连上网，然后重新检测。";
  if ((s?.lossPct ?? 0) >= LOSS_WARN_PCT) return "检测到当前到教育版服务器的连接存在丢包。点击下方按钮优化链路，随后即可正常进入游戏。";
  return "当前网络指标正常。如果游戏依然连不上，也可以启动优化再试一次。";
}

const COOLDOWN_SECONDS = COOLDOWN_MS / 1000;

// Re-reads the clock every 500 ms until the cooldown after `reference` has run out. The clock read
// belongs to one reference: a new reference is measured against the current time at once, never
// against the last tick before it (which may be long past).
function useCooldown(reference: string | null): number {
  const [clock, setClock] = useState(() => ({ reference, now: Date.now() }));
  const now = clock.reference === reference ? clock.now : Date.now();
  useEffect(() => {
    setClock({ reference, now: Date.now() });
    const ref = parseTime(reference);
    if (ref === null || Date.now() - ref >= COOLDOWN_MS) return;
    const id = window.setInterval(() => {
      const t = Date.now();
      setClock({ reference, now: t });
      if (t - ref >= COOLDOWN_MS) window.clearInterval(id);
    }, 500);
    return () => window.clearInterval(id);
  }, [reference]);
  // A reference from a clock a little ahead of this one still counts down from 10.
  return Math.min(COOLDOWN_SECONDS, cooldownSeconds(reference, now));
}

function CheckInCard({
  points,
  checkingIn,
  justAwarded,
  onCheckIn,
}: {
  points: PointsInfo | null;
  checkingIn: boolean;
  justAwarded: number | null;
  onCheckIn: () => void;
}) {
  let meta = "";
  if (points) {
    const p = formatPoints(points.todayPoints);
    meta = points.checkedInToday ? "今天已签到，获得 " + p + " 分" : "今天签到可得 " + p + " 分" + (points.isWeekend ? "（周末双倍）" : "");
    if (points.streakDays > 0) meta += " · 已连续 " + points.streakDays + " 天";
    if (points.checkInCount > 0) meta += " · 累计 " + points.checkInCount + " 次";
  }
  const rewards = points?.rewards ?? [];
  const minimum = rewards.length > 0 ? Math.min(...rewards.map((r) => r.pointsRequired)) : 0;
  const redeemable = points
    ? rewards.filter((r) => r.stock > 0 && r.pointsRequired <= points.availablePoints).length
    : 0;
  return (
    <section className="card checkin">
      <div className="checkin__main">
        <div>
          <div className="card__label">{"每日签到"}</div>
          <div className="checkin__points">
            {points ? (
              <>
                <span className="checkin__value">{formatPoints(points.availablePoints)}</span>
                <span className="checkin__unit">{"可用积分"}</span>
                {justAwarded !== null && (
                  <span className="checkin__pop" key={justAwarded}>
                    {"+" + formatPoints(justAwarded)}
                  </span>
                )}
              </>
            ) : (
              <span className="checkin__loading">{"正在读取…"}</span>
            )}
          </div>
          {points && <div className="checkin__meta">{meta}</div>}
        </div>
        <button
          type="button"
          className="btn btn--primary checkin__btn"
          disabled={checkingIn || !points || points.checkedInToday}
          onClick={onCheckIn}
        >
          {points?.checkedInToday ? "今日已签到" : checkingIn ? "签到中…" : "签到"}
        </button>
      </div>
      {points && rewards.length > 0 && (
        <div className="checkin__rewards">
          {"积分可在网站兑换课程与奖品，当前最低"} <strong>{minimum + " 分"}</strong>
          {"起兑"}
          {redeemable > 0 && "，你现在已可兑换 " + redeemable + " 项"}
        </div>
      )}
    </section>
  );
}

export function OverviewPage(props: OverviewPageProps) {
  const { status, update, busy, features, gameInstalled } = props;
  const active = status.state === "active";
  const optimizeOffered = features.optimize || active;
  const heroBusy = status.state === "probing" || status.state === "starting" || status.state === "stopping";
  const cooldown = useCooldown(active ? status.since : status.stoppedAt);
  const [badgeText, badgeStyle] = statusBadges[status.state] ?? statusBadges.idle;
  const title = statusTitle(status);
  const offerInstaller = gameInstalled === false && features.installer;

  const lead = active ? "停止优化（" : "启动优化（";
  const toggleText = cooldown > 0 ? lead + cooldown + "s）" : active ? "停止优化" : "启动优化";
  // The seconds sit in a box two figures wide, so the button keeps its width from 10 s to 9 s (one
  // span: the button lays out its children apart); the box would split the button's name, so the
  // name is given whole.
  const toggleLabel =
    cooldown > 0 ? (
      <span>
        {lead}
        <span className="hero__count">{cooldown}</span>
        {"s）"}
      </span>
    ) : (
      toggleText
    );
  const toggleDisabled =
    busy || status.state === "starting" || status.state === "stopping" || status.state === "probing" || cooldown > 0;

  const version = update.version ?? "";
  const account = props.account;

  return (
    <div className="page">
      {props.bannerAnn && <AnnouncementBanner item={props.bannerAnn} onOpen={props.onOpenAnn} />}

      {(update.status === "available" || update.status === "downloading") && (
        <div className="update-bar">
          <span className="update-bar__text">
            {update.status === "available" ? "发现新版本 " + version : "正在下载新版本 " + version + "… " + (update.percent ?? 0) + "%"}
          </span>
          {update.status === "available" && (
            <button type="button" className="btn btn--primary" onClick={props.onInstallUpdate}>
              {"立即更新"}
            </button>
          )}
        </div>
      )}

      <section className="card hero" data-busy={heroBusy ? "true" : "false"}>
        <span className="hero__chevron hero__chevron--a" aria-hidden="true" />
        <span className="hero__chevron hero__chevron--b" aria-hidden="true" />
        <div className="hero__body">
          <span key={badgeText} className={`badge ${badgeStyle}`}>
            {badgeText}
          </span>
          <h1 key={title} className="hero__title">
            {title}
          </h1>
          <p className="hero__desc" data-selectable="">
            {optimizeOffered ? statusDescription(status) : "一键优化暂时关闭，游戏可以照常启动。开放后这里会自动恢复。"}
          </p>
          <div className="hero__actions">
            {optimizeOffered && (
              <button
                type="button"
                className={active ? "btn btn--danger" : "btn btn--primary"}
                disabled={toggleDisabled}
                onClick={active ? props.onStop : props.onStart}
                aria-label={toggleText}
              >
                {toggleLabel}
              </button>
            )}
            {offerInstaller ? (
              <button type="button" className="btn btn--outline-ink" onClick={props.onOpenInstaller}>
                {"下载教育版"}
              </button>
            ) : (
              <button type="button" className="btn btn--outline-ink" disabled={busy} onClick={props.onLaunch}>
                {"启动游戏"}
              </button>
            )}
            <button type="button" className="link-btn" disabled={busy} onClick={props.onProbe}>
              {"重新检测"}
            </button>
            <button type="button" className="link-btn" onClick={props.onOpenDiagnostics}>
              {"网络详情"}
            </button>
          </div>
        </div>
      </section>

      {features.checkin && (
        <CheckInCard
          points={props.points}
          checkingIn={props.checkingIn}
          justAwarded={props.justAwarded}
          onCheckIn={props.onCheckIn}
        />
      )}

      {gameInstalled === false && (
        <section className="card prompt">
          <span className="badge badge--outline">{"未安装"}</span>
          <h2 className="prompt__title">{"这台电脑上没有《我的世界教育版》"}</h2>
          <p className="prompt__desc">{features.installer ? "优化只对教育版生效，需要先把教育版装上。安装包约 826 MB，可以在这里直接下载，下载过程中可以暂停，中断也会保留进度。" : "优化只对教育版生效，需要先把教育版装上。安装包请向为你开通服务的老师索取。"}</p>
          <div className="hero__actions">
            {features.installer && (
              <button type="button" className="btn btn--primary" onClick={props.onOpenInstaller}>
                {"下载安装包"}
              </button>
            )}
            <button type="button" className="btn btn--outline-ink" disabled={busy} onClick={props.onRecheckGame}>
              {"我已安装，重新检测"}
            </button>
          </div>
        </section>
      )}

      <div className="account">
        <div>
          <div className="account__label">{"当前账户"}</div>
          <div className="account__value" data-selectable="">
            {account ? account.account + (account.entitlementUntil ? " · 权益至 " + account.entitlementUntil : "") : "未登录"}
          </div>
        </div>
        <button type="button" className="link-btn" onClick={props.onOpenAccount}>
          {"查看权益"}
        </button>
      </div>

      <div className="notice">
        <p className="notice__text" data-selectable="">
          {props.disclaimer ?? "本软件非 VPN，仅对《我的世界教育版》的游戏链路生效，不接管系统其他流量。"}
        </p>
      </div>

      {status.adapterId !== NETEXT_ADAPTER && <AlertNotice>{"当前优化通道为演示实现（" + status.adapterId + "），尚未接入真实链路优化。 「设置 › 网络诊断」里的延迟、丢包、抖动是真实测量值，但「启动优化」不会改变网络。"}</AlertNotice>}
    </div>
  );
}
