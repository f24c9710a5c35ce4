import { Modal } from "./Modal";
import type { InstallerDialogProps } from "./props";

export function InstallerDialog({ dl, onClose, onStart }: InstallerDialogProps) {
  return (
    <Modal labelledBy="inst-title" onScrim={onClose}>
      <h2 className="modal__title" id="inst-title">
        {"下载《我的世界教育版》"}
      </h2>
      <p className="page__desc">{dl.status}</p>
      <div className="modal__actions">
        <button className="btn btn--primary" onClick={onStart}>
          {"开始下载"}
        </button>
        <button className="link-btn" onClick={onClose}>
          {"关闭"}
        </button>
      </div>
    </Modal>
  );
}
