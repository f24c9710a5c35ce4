import { useMemo } from "react";
import { renderRichText } from "../rich-text/render";
import { Modal } from "./Modal";
import type { UpdateDialogProps } from "./props";
import { useScrollCue } from "./scroll-cue";
import { dialogStart } from "./modal-layer";

export function UpdateDialog({ update, currentVersion, onInstall, onLater, onLogout }: UpdateDialogProps) {
  const installing = update.status === "installing";
  const busy = update.status === "downloading" || installing;
  const failed = update.status === "error";
  const dismissible = !update.force && !busy;
  const notesHtml = useMemo(() => (update.notes ? renderRichText(update.notes, "markdown") : ""), [update.notes]);
  const pct = update.percent ?? 0;
  const notes = useScrollCue<HTMLDivElement>();

  return (
    <Modal
      labelledBy="upd-title"
      wide
      onScrim={dismissible ? onLater : undefined}
      onEscape={dismissible ? onLater : undefined}
    >
      <div className="upd__eyebrow">{update.force ? "必要更新" : "发现新版本"}</div>
      <h2 className="modal__title" id="upd-title">
        {update.force ? "请更新到新版本后继续使用" : "青屿知学 " + (update.version ?? "") + " 已发布"}
      </h2>
      <div className="upd__versions">
        <span className="upd__mono">{currentVersion ?? "—"}</span>
        <span aria-hidden="true">{"→"}</span>
        <span className="upd__mono upd__mono--new">{update.version ?? "—"}</span>
      </div>
      {update.notes && !busy && (
        <div ref={notes} className="upd__notes prose" data-selectable="" dangerouslySetInnerHTML={{ __html: notesHtml }} />
      )}
      {busy && (
        <div className="upd__progress">
          <div className="upd__progressHead">
            <span id="upd-progress">{installing ? "已下载并校验通过，正在安装…" : "正在下载新版本…"}</span>
            {!installing && <span className="upd__mono">{pct + "%"}</span>}
          </div>
          <div className="progress" role="progressbar" aria-labelledby="upd-progress" aria-valuemin={0} aria-valuemax={100} aria-valuenow={installing ? 100 : pct}>
            {installing ? (
              <div className="progress__fill upd__fill--installing" />
            ) : (
              <div className="progress__fill" style={{ width: `${Math.max(0, Math.min(100, pct))}%` }} />
            )}
          </div>
          <p className="upd__hint">{installing ? "安装完成后应用会自动重启，请不要关闭。" : "下载期间可以继续等待，不要退出应用。"}</p>
        </div>
      )}
      {failed && update.error && (
        <div className="update__error" role="alert" data-selectable="">
          {update.error}
        </div>
      )}
      {!busy && (
        <div className="modal__actions">
          <button type="button" className="btn btn--primary" ref={dialogStart} onClick={onInstall}>
            {failed ? "重试更新" : "立即更新"}
          </button>
          {dismissible && (
            <button type="button" className="link-btn modal__close" onClick={onLater}>
              {"稍后"}
            </button>
          )}
          {update.force && failed && (
            <button type="button" className="link-btn modal__close" onClick={onLogout}>
              {"退出登录"}
            </button>
          )}
        </div>
      )}
      {update.force && !busy && <p className="upd__hint">{"这是必要更新，完成后才能继续使用。更新只需一分钟左右，完成后自动重启。"}</p>}
    </Modal>
  );
}
