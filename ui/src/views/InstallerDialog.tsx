import { formatEta, formatSize, formatSpeed } from "./format";
import { Modal } from "./Modal";
import { AlertNotice, InfoRow, ProgressBar } from "./parts";
import type { InstallerDialogProps } from "./props";
import { dialogStart } from "./modal-layer";

export const downloadStatusLabels: Record<string, string> = {
  idle: "准备下载",
  requesting: "正在获取下载地址…",
  downloading: "正在下载",
  paused: "已暂停",
  verifying: "正在校验文件完整性…",
  done: "下载完成",
  error: "下载中断",
};

export function InstallerDialog({ dl, onClose, onStart, onPause, onCancel, onOpen, onReveal }: InstallerDialogProps) {
  const busy = dl.status === "downloading" || dl.status === "requesting";
  const resumable = dl.status === "paused" || dl.status === "error";
  const started = dl.receivedBytes > 0 || busy;
  const done = dl.status === "done";
  const pct = dl.totalBytes > 0 ? Math.min(100, (dl.receivedBytes / dl.totalBytes) * 100) : 0;

  return (
    <Modal labelledBy="inst-title" onScrim={busy ? undefined : onClose}>
      <h2 className="modal__title" id="inst-title">
        {"下载《我的世界教育版》"}
      </h2>
      <InfoRow label={"安装包"} value={dl.fileName ?? "Minecraft_Education.dmg"} mono />
      <InfoRow label={"大小"} value={dl.totalBytes > 0 ? formatSize(dl.totalBytes) : "约 826 MB"} />
      {!started && (
        <div className="notice modal__notice">
          <p className="notice__text">{"安装包较大，家用宽带通常需要几分钟到二十几分钟。下载过程中可以暂停， 网络中断也会保留进度，回来点「继续」接着下即可。"}</p>
        </div>
      )}
      {started && (
        <>
          <ProgressBar percent={pct} labelledBy="inst-title" />
          <div className="progress__meta">
            <span className="progress__pct">{pct.toFixed(1) + "%"}</span>
            <span className="progress__bytes">
              {formatSize(dl.receivedBytes) + (dl.totalBytes > 0 ? " / " + formatSize(dl.totalBytes) : "")}
            </span>
          </div>
          <InfoRow label={"状态"} value={downloadStatusLabels[dl.status] ?? null} />
          {dl.status === "downloading" && (
            <>
              <InfoRow label={"速度"} value={formatSpeed(dl.bytesPerSecond)} mono />
              <InfoRow label={"剩余时间"} value={formatEta(dl.etaSeconds)} />
            </>
          )}
        </>
      )}
      {dl.error && <AlertNotice className="modal__error">{dl.error}</AlertNotice>}
      <div className="modal__actions">
        {dl.status === "idle" && (
          <button type="button" className="btn btn--primary" ref={dialogStart} onClick={onStart}>
            {"开始下载"}
          </button>
        )}
        {busy && (
          <button
            type="button"
            className="btn btn--outline-ink"
            ref={dialogStart}
            disabled={dl.status === "requesting"}
            onClick={onPause}
          >
            {"暂停"}
          </button>
        )}
        {resumable && (
          <button type="button" className="btn btn--primary" ref={dialogStart} onClick={onStart}>
            {"继续下载"}
          </button>
        )}
        {done && (
          <>
            <button type="button" className="btn btn--primary" ref={dialogStart} onClick={onOpen}>
              {"打开安装包"}
            </button>
            <button type="button" className="btn btn--outline-ink" onClick={onReveal}>
              {"在 Finder 中显示"}
            </button>
          </>
        )}
        {started && !done && (
          <button type="button" className="btn btn--outline-ink" onClick={onCancel}>
            {"取消"}
          </button>
        )}
        {!busy && (
          <button type="button" className="link-btn modal__close" onClick={onClose}>
            {"关闭"}
          </button>
        )}
      </div>
      {done && <p className="upd__hint">{"安装包已保存到本机。打开后把 Minecraft Education 拖到「应用程序」文件夹即完成安装， 然后回到本应用即可启动游戏。"}</p>}
      {busy && <p className="upd__hint">{"下载期间可以把窗口放到后台，不会中断。"}</p>}
    </Modal>
  );
}
