import { useMemo } from "react";
import { renderRichText } from "../rich-text/render";
import { levelBadge } from "./announcement-level";
import { formatAnnouncementTime } from "./format";
import { Modal } from "./Modal";
import type { AnnouncementDialogProps } from "./props";
import { dialogStart } from "./modal-layer";

export function AnnouncementDialog({ item, onClose }: AnnouncementDialogProps) {
  const html = useMemo(() => renderRichText(item.body, item.format), [item.body, item.format]);
  const [badge, style] = levelBadge(item.level);
  return (
    <Modal labelledBy="ann-title" wide onScrim={onClose}>
      <span className={`badge ${style}`}>{badge}</span>
      <h2 className="modal__title" id="ann-title">
        {item.title}
      </h2>
      <div className="ann__meta">{formatAnnouncementTime(item.updatedAt)}</div>
      <div className="prose" data-selectable="" dangerouslySetInnerHTML={{ __html: html }} />
      <div className="modal__actions">
        <button type="button" className="btn btn--primary" ref={dialogStart} onClick={onClose}>
          {"我知道了"}
        </button>
      </div>
    </Modal>
  );
}
