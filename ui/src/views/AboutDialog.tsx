import { Modal } from "./Modal";
import type { AboutDialogProps } from "./props";

export function AboutDialog({ version, onClose }: AboutDialogProps) {
  return (
    <Modal labelledBy="about-title" wide onScrim={onClose} onEscape={onClose}>
      <h2 className="modal__title" id="about-title">
        {"软件服务介绍"}
      </h2>
      <p className="about__version">{version ?? "—"}</p>
      <div className="modal__actions">
        <button className="btn btn--primary" onClick={onClose}>
          {"知道了"}
        </button>
      </div>
    </Modal>
  );
}
