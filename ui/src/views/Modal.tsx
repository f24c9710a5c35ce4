import { useEffect, useRef, useState, type ReactNode } from "react";
import { createPortal } from "react-dom";
import { holdModal, modalOpen } from "./modal-layer";
import { useScrollCue } from "./scroll-cue";

export interface ModalProps {
  labelledBy: string;
  wide?: boolean;
  // Called for a click on the scrim; leave out for dialogs the scrim does not close.
  onScrim?: () => void;
  // Called for the Escape key, listened to on the window while the dialog is shown.
  onEscape?: () => void;
  className?: string;
  children: ReactNode;
}

// The shared modal frame: scrim over the whole window, centred panel, dialog semantics. It is drawn
// in the document's body, so no box of the page (the main area measures its size, which confines
// fixed boxes) holds it, and everything behind it is inert while it is shown.
export function Modal({ labelledBy, wide, onScrim, onEscape, className, children }: ModalProps) {
  const dialog = useRef<HTMLDivElement>(null);
  const panel = useRef<HTMLDivElement>(null);
  const body = useScrollCue<HTMLDivElement>();
  // Where the focus was when the dialog opened; it goes back there afterwards.
  const [opener] = useState(() => document.activeElement);

  useEffect(() => {
    if (!onEscape) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape") onEscape();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [onEscape]);

  useEffect(() => {
    const release = holdModal(dialog.current!);
    // A dialog whose content took no focus itself takes it, so the keyboard starts inside.
    if (!dialog.current!.contains(document.activeElement)) panel.current?.focus({ preventScroll: true });
    return () => {
      release();
      if (!modalOpen() && opener instanceof HTMLElement && opener.isConnected) opener.focus({ preventScroll: true });
    };
  }, [opener]);

  return createPortal(
    <div
      ref={dialog}
      className={className ? `modal ${className}` : "modal"}
      role="dialog"
      aria-modal="true"
      aria-labelledby={labelledBy}
    >
      <div className="modal__scrim" onClick={onScrim} />
      <div ref={panel} tabIndex={-1} className={wide ? "card modal__panel modal__panel--wide" : "card modal__panel"}>
        <div ref={body} className="modal__body">
          {children}
        </div>
      </div>
    </div>,
    document.body,
  );
}
