import { useMemo } from "react";
import { renderRichText } from "../rich-text/render";
import { Modal } from "./Modal";
import type { AnnouncementDialogProps } from "./props";

export function AnnouncementDialog({ item, onClose }: AnnouncementDialogProps) {
  const html = useMemo(() => renderRichText(item.body, item.format), [item.body, item.format]);
  return (
    <Modal labelledBy="ann-title" wide onScrim={onClose}>
      <h2 className="modal__title" id="ann-title">
        {item.title}
      </h2>
      <div className="prose" data-selectable="" dangerouslySetInnerHTML={{ __html: html }} />
      <div className="modal__actions">
        <button className="btn btn--primary" onClick={onClose}>
          {"我知道了"}
        </button>
      </div>
    </Modal>
  );
}
