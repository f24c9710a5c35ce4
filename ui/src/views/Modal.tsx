import { useEffect, type ReactNode } from "react";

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

// The shared modal frame: scrim, centred panel, dialog semantics.
export function Modal({ labelledBy, wide, onScrim, onEscape, className, children }: ModalProps) {
  useEffect(() => {
    if (!onEscape) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape") onEscape();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [onEscape]);

  return (
    <div className={className ? `modal ${className}` : "modal"} role="dialog" aria-modal="true" aria-labelledby={labelledBy}>
      <div className="modal__scrim" onClick={onScrim} />
      <div className={wide ? "card modal__panel modal__panel--wide" : "card modal__panel"}>{children}</div>
    </div>
  );
}
