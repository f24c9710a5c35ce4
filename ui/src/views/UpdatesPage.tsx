import { useMemo } from "react";
import type { UpdateState } from "../bridge/types";
import { renderRichText } from "../rich-text/render";
import { InfoRow, PageSection, ProgressBar } from "./parts";
import type { UpdatesPageProps } from "./props";

const FAILED_PREFIX = "更新失败：";

// The backend's text as the rest of a sentence that already says what failed: without its own
// "更新失败：", so that no word is said twice.
function failureReason(error: string | null): string {
  const reason = error !== null && error.startsWith(FAILED_PREFIX) ? error.slice(FAILED_PREFIX.length) : error;
  return reason || "未知原因";
}

export function updatesPageSummary(update: UpdateState): string {
  const v = update.version ?? "";
  switch (update.status) {
    case "checking":
      return "正在检查更新…";
    case "none":
      return "已是最新版本。";
    case "available":
      return "发现新版本 " + v + "。点「立即更新」会自动下载并替换，完成后应用自动重启。";
    case "downloading":
      return "正在下载新版本 " + v + "… " + (update.percent ?? 0) + "%";
    case "installing":
      return "新版本 " + v + " 已下载并校验通过，正在安装，稍后自动重启…";
    case "error":
      // The sentence goes on after the reason, which brings its own full stop or gets one.
      return update.version !== null
        ? "更新到 " + v + " 失败：" + failureReason(update.error)
        : "检查更新失败：" + failureReason(update.error).replace(/。+$/, "") + "。可以稍后再点「检查更新」。";
    default:
      return "应用会在启动后自动检查更新，也可以手动检查。";
  }
}

export function UpdatesPage({ currentVersion, update, onCheck, onInstall, busy }: UpdatesPageProps) {
  const offered = update.status === "available" || update.status === "downloading";
  const latest = offered ? update.version : update.status === "none" ? "已是最新" : null;
  const notesHtml = useMemo(() => (update.notes ? renderRichText(update.notes, "markdown") : ""), [update.notes]);
  return (
    <div className="page">
      <PageSection title={"更新"} top id="updates" desc={updatesPageSummary(update)}>
        <div className="card page__card">
          <InfoRow label={"当前版本"} value={currentVersion} mono />
          <InfoRow label={"最新版本"} value={latest} mono />
          {update.status === "downloading" && <ProgressBar percent={update.percent ?? 0} labelledBy="updates-desc" />}
        </div>
        {offered && update.notes && (
          <div className="card page__card update__notes">
            <div className="prose" data-selectable="" dangerouslySetInnerHTML={{ __html: notesHtml }} />
          </div>
        )}
        <div className="update__actions">
          {update.status === "available" ? (
            <button type="button" className="btn btn--primary" onClick={onInstall}>
              {"立即更新"}
            </button>
          ) : (
            <button
              type="button"
              className="btn btn--outline-ink"
              disabled={busy || update.status === "checking" || update.status === "downloading"}
              onClick={onCheck}
            >
              {"检查更新"}
            </button>
          )}
        </div>
      </PageSection>
    </div>
  );
}
