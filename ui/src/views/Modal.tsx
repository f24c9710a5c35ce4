import { useEffect, useRef, useState, type ReactNode } from "react";
import { createPortal } from "react-dom";
import { focusDialogStart, holdModal, isTopModal, openerNow, tabStops } from "./modal-layer";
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
//
// The focus starts on the element the dialog marks with the dialogStart ref (else on the panel), Tab
// goes round the dialog's own controls, and a focus lost with a control that went away returns to
// that start. When the dialog closes the focus goes back to the control that opened it, or where
// the user was when it opened by itself (see openerNow and holdModal).
export function Modal({ labelledBy, wide, onScrim, onEscape, className, children }: ModalProps) {
  const dialog = useRef<HTMLDivElement>(null);
  const panel = useRef<HTMLDivElement>(null);
  const body = useScrollCue<HTMLDivElement>();
  const [opener] = useState(openerNow);

  useEffect(() => {
    if (!onEscape) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape") onEscape();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [onEscape]);

  useEffect(() => {
    const el = dialog.current!;
    const release = holdModal(el, opener);
    // A dialog whose content already took the focus keeps it there.
    if (!el.contains(document.activeElement)) focusDialogStart(el);

    // Tab past the last control comes back to the first and Shift+Tab before the first to the last,
    // so the focus never leaves for the page behind or the window around it.
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "Tab" || e.altKey || e.ctrlKey || e.metaKey) return;
      const stops = tabStops(el);
      const active = document.activeElement;
      const inside = active instanceof HTMLElement && el.contains(active) && active !== panel.current;
      if (stops.length === 0) {
        e.preventDefault();
        panel.current?.focus({ preventScroll: true });
      } else if (e.shiftKey && (!inside || active === stops[0])) {
        e.preventDefault();
        stops[stops.length - 1].focus();
      } else if (!e.shiftKey && (!inside || active === stops[stops.length - 1])) {
        e.preventDefault();
        stops[0].focus();
      }
    };
    el.addEventListener("keydown", onKey);

    // A focused control that goes away or turns disabled leaves the focus on the body; it comes
    // back to the dialog's start.
    let check = 0;
    const recheck = () => {
      cancelAnimationFrame(check);
      check = requestAnimationFrame(() => {
        const active = document.activeElement;
        if (isTopModal(el) && (active === null || active === document.body)) focusDialogStart(el);
      });
    };
    const changes = new MutationObserver(recheck);
    changes.observe(el, { subtree: true, childList: true, attributes: true, attributeFilter: ["disabled"] });
    el.addEventListener("focusout", recheck);
    return () => {
      cancelAnimationFrame(check);
      changes.disconnect();
      el.removeEventListener("focusout", recheck);
      el.removeEventListener("keydown", onKey);
      release();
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
