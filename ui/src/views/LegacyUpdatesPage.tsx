import { useMemo } from "react";
import { renderRichText } from "../rich-text/render";
import { formatDay, formatPackageSize, formatPackageSpeed } from "./format";
import { InfoRow, PageSection, ProgressBar } from "./parts";
import type { LegacyUpdatesPageProps } from "./props";

export function LegacyUpdatesPage(props: LegacyUpdatesPageProps) {
  const { currentVersion, update, dl, busy } = props;
  const notesHtml = useMemo(
    () => (update?.notes ? renderRichText(update.notes, update.notesFormat) : ""),
    [update?.notes, update?.notesFormat],
  );
  const pct = dl.totalBytes > 0 ? Math.min(100, (dl.receivedBytes / dl.totalBytes) * 100) : 0;
  const moving = dl.status === "downloading" || dl.status === "paused";

  return (
    <div className="page">
      <PageSection title={"更新"} top desc={"有新版本时会在这里出现下载按钮。下载完成后请自己双击安装包完成更新。"}>
        <div className="card page__card">
          <InfoRow label={"当前版本"} value={currentVersion} mono />
          <InfoRow label={"最新版本"} value={update ? update.version : "已是最新"} mono />
          <div className="page__actions">
            <button type="button" className="btn btn--outline-ink" disabled={busy} onClick={props.onRefresh}>
              {"检查更新"}
            </button>
          </div>
        </div>
        {!update ? (
          <p className="page__hint">{"目前没有可用的更新。有新版本时侧栏的「更新」会亮一个点。"}</p>
        ) : (
          <div className="card page__card update__notes">
            <div className="update__title" id="legacy-update-title">
              {update.title}
            </div>
            <div className="update__meta">
              {update.version + " · " + formatPackageSize(update.fileSize) + " · " + formatDay(update.publishedAt)}
              {update.forceUpdate && <span className="update__must">{"建议尽快更新"}</span>}
            </div>
            {currentVersion !== null && currentVersion === update.version && (
              <div className="update__note">{"你当前安装的版本号与这条更新相同，通常说明已经更新过了。仍然可以重新下载。"}</div>
            )}
            {update.notes && (
              <div className="update__notes prose" data-selectable="" dangerouslySetInnerHTML={{ __html: notesHtml }} />
            )}
            {moving && (
              <div className="update__progress">
                <ProgressBar percent={pct} labelledBy="legacy-update-title" />
                <div className="progress__meta">
                  <span className="progress__pct">{pct.toFixed(1) + "%"}</span>
                  <span className="progress__bytes">
                    {formatPackageSize(dl.receivedBytes) +
                      " / " +
                      formatPackageSize(dl.totalBytes) +
                      (dl.status === "downloading" ? " · " + formatPackageSpeed(dl.bytesPerSecond) : " · 已暂停")}
                  </span>
                </div>
              </div>
            )}
            {dl.status === "error" && dl.error && (
              <div className="update__error" role="alert" data-selectable="">
                {dl.error}
              </div>
            )}
            {dl.status === "done" && (
              <div className="update__done" data-selectable="">
                {"已下载到「下载」文件夹：" + (dl.fileName ?? "")}
                <br />
                {"双击这个 DMG，把里面的应用拖到「应用程序」覆盖旧版本即可完成更新。 找不到的话点下面的「在 Finder 中打开」。"}
              </div>
            )}
            <div className="update__actions">
              {(dl.status === "idle" || dl.status === "error") && (
                <button type="button" className="btn btn--primary" onClick={() => props.onDownload(update.id)}>
                  {"下载更新包"}
                </button>
              )}
              {dl.status === "requesting" && (
                <button type="button" className="btn btn--primary" disabled>
                  {"正在开始…"}
                </button>
              )}
              {dl.status === "downloading" && (
                <>
                  <button type="button" className="btn btn--outline-ink" onClick={props.onPause}>
                    {"暂停"}
                  </button>
                  <button type="button" className="btn btn--outline-ink" onClick={props.onCancel}>
                    {"取消"}
                  </button>
                </>
              )}
              {dl.status === "paused" && (
                <>
                  <button type="button" className="btn btn--primary" onClick={props.onResume}>
                    {"继续下载"}
                  </button>
                  <button type="button" className="btn btn--outline-ink" onClick={props.onCancel}>
                    {"取消"}
                  </button>
                </>
              )}
              {dl.status === "done" && (
                <>
                  <button type="button" className="btn btn--primary" onClick={props.onReveal}>
                    {"在 Finder 中打开"}
                  </button>
                  <button type="button" className="btn btn--outline-ink" onClick={() => props.onDownload(update.id)}>
                    {"重新下载"}
                  </button>
                </>
              )}
            </div>
            {update.sha256 && (
              <div className="update__hash">
                {"校验和 SHA-256："}
                <code data-selectable="">{update.sha256}</code>
              </div>
            )}
          </div>
        )}
      </PageSection>
    </div>
  );
}
