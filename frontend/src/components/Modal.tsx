import { useEffect, useId, useRef } from "react";
import type { ComponentPropsWithRef, MouseEvent, ReactNode } from "react";
import { createPortal } from "react-dom";
import { X } from "lucide-react";
import { Button } from "./Button";
import { cx } from "./cx";

export type ModalProps = Omit<ComponentPropsWithRef<"div">, "title"> & {
  open: boolean;
  onClose: () => void;
  title: ReactNode;
  /** The footer's buttons, aligned right. */
  footer?: ReactNode;
  /** CSS width of the panel, at most 95vw. */
  width?: string;
};

export function Modal({ open, onClose, title, footer, width = "500px", className, children, onMouseDown, onClick, ...rest }: ModalProps) {
  const titleId = useId();
  const closeRef = useRef(onClose);
  closeRef.current = onClose;
  // A press that starts in the panel and ends on the surround (a text selection dragged out) does not close.
  const pressedInside = useRef(false);
  const panelRef = useRef<HTMLDivElement>(null);

  // Keyboard focus moves into the dialog unless its content already took it, and goes back on close.
  useEffect(() => {
    if (!open) return;
    const before = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    const panel = panelRef.current;
    if (panel && !panel.contains(document.activeElement)) panel.focus({ preventScroll: true });
    return () => {
      if (before && before.isConnected && before !== document.body) before.focus({ preventScroll: true });
    };
  }, [open]);

  useEffect(() => {
    if (!open) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape") closeRef.current();
    };
    document.addEventListener("keydown", onKey);
    return () => document.removeEventListener("keydown", onKey);
  }, [open]);

  if (!open) return null;

  const handleMouseDown = (e: MouseEvent<HTMLDivElement>) => {
    pressedInside.current = e.target !== e.currentTarget;
    onMouseDown?.(e);
  };
  const handleClick = (e: MouseEvent<HTMLDivElement>) => {
    onClick?.(e);
    const startedInside = pressedInside.current;
    pressedInside.current = false;
    if (e.target === e.currentTarget && !startedInside) onClose();
  };

  return createPortal(
    <div className={cx("zk-modal", className)} onMouseDown={handleMouseDown} onClick={handleClick} {...rest}>
      <div
        ref={panelRef}
        className="zk-modal__panel"
        tabIndex={-1}
        role="dialog"
        aria-modal="true"
        aria-labelledby={titleId}
        style={{ width }}
      >
        <div className="zk-modal__header">
          <h2 id={titleId} className="zk-modal__title">
            {title}
          </h2>
          <Button variant="ghost" size="sm" className="zk-modal__close" aria-label="Close" onClick={onClose}>
            <X size={18} />
          </Button>
        </div>
        <div className="zk-modal__body">{children}</div>
        {footer !== undefined && footer !== null && footer !== false && (
          <div className="zk-modal__footer">{footer}</div>
        )}
      </div>
    </div>,
    document.body,
  );
}
