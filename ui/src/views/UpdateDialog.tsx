import { Modal } from "./Modal";
import type { UpdateDialogProps } from "./props";

export function UpdateDialog({ update, onInstall, onLater }: UpdateDialogProps) {
  const busy = update.status === "downloading" || update.status === "installing";
  const dismissible = !update.force && !busy;
  return (
    <Modal labelledBy="upd-title" wide onScrim={dismissible ? onLater : undefined}>
      <h2 className="modal__title" id="upd-title">
        {update.version}
      </h2>
      {!busy && (
        <div className="modal__actions">
          <button className="btn btn--primary" onClick={onInstall}>
            {"立即更新"}
          </button>
          {dismissible && (
            <button className="link-btn" onClick={onLater}>
              {"稍后"}
            </button>
          )}
        </div>
      )}
    </Modal>
  );
}
