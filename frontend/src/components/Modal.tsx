import { useEffect, useId, useRef } from "react";
import type { ComponentPropsWithRef, MouseEvent, ReactNode } from "react";
import { createPortal } from "react-dom";
import { X } from "lucide-react";
import { Button } from "./Button";
import { cx } from "./cx";
import { trapFocus } from "./focusTrap";

export type ModalProps = Omit<ComponentPropsWithRef<"div">, "title"> & {
  open: boolean;
  onClose: () => void;
  title: ReactNode;
  /** The footer's buttons, aligned right. */
  footer?: ReactNode;
  /** CSS width of the panel, at most 95vw. */
  width?: string;
};

export function Modal({
  open,
  onClose,
  title,
  footer,
  width = "500px",
  className,
  children,
  onMouseDown,
  onMouseUp,
  onClick,
  ...rest
}: ModalProps) {
  const titleId = useId();
  const closeRef = useRef(onClose);
  closeRef.current = onClose;
  // Only a press both started and released on the surround closes: not a text selection dragged out of
  // the panel, nor a press that began on the surround and ended in the panel. Null: no press seen.
  const press = useRef<{ down: boolean; up: boolean } | null>(null);
  const panelRef = useRef<HTMLDivElement>(null);

  // Keyboard focus moves into the dialog unless its content already took it, stays inside it while it is
  // the topmost one, and goes back on close.
  useEffect(() => {
    if (!open) return;
    const before = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    const panel = panelRef.current;
    if (!panel) return;
    if (!panel.contains(document.activeElement)) panel.focus({ preventScroll: true });
    const release = trapFocus(panel);
    return () => {
      release();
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
    press.current = { down: e.target === e.currentTarget, up: false };
    onMouseDown?.(e);
  };
  const handleMouseUp = (e: MouseEvent<HTMLDivElement>) => {
    press.current = { down: press.current?.down ?? false, up: e.target === e.currentTarget };
    onMouseUp?.(e);
  };
  const handleClick = (e: MouseEvent<HTMLDivElement>) => {
    onClick?.(e);
    const seen = press.current;
    press.current = null;
    // A click of the press and release on different elements lands on their common ancestor, the surround.
    if (e.target === e.currentTarget && (seen === null || (seen.down && seen.up))) onClose();
  };

  return createPortal(
    <div
      className={cx("zk-modal", className)}
      onMouseDown={handleMouseDown}
      onMouseUp={handleMouseUp}
      onClick={handleClick}
      {...rest}
    >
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
