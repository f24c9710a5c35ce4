import { Modal } from "../views/Modal";
import { dialogStart } from "../views/modal-layer";
import type { RemoteMessageDialogProps } from "../views/props";
import { useScrollCue } from "../views/scroll-cue";

export function RemoteMessageDialog({ message, remaining, onClose }: RemoteMessageDialogProps) {
  const body = useScrollCue<HTMLDivElement>();
  return (
    <Modal labelledBy="rmsg-title" onScrim={onClose} onEscape={onClose}>
      <div className="rmsg__eyebrow">{"来自青屿知学"}</div>
      <h2 className="modal__title" id="rmsg-title">
        {message.title ?? "新消息"}
      </h2>
      <div ref={body} className="rmsg__body" data-selectable="">
        {message.body}
      </div>
      <div className="modal__actions">
        <button type="button" className="btn btn--primary" ref={dialogStart} onClick={onClose}>
          {remaining > 0 ? `${"知道了（还有 "}${remaining}${" 条）"}` : "知道了"}
        </button>
      </div>
    </Modal>
  );
}
