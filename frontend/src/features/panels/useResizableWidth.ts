// Width of a side panel dragged by a handle on its left edge: dragging left
// widens it. The bound is recomputed from the window width on every move.
import { useCallback, useEffect, useRef, useState, type MouseEvent as ReactMouseEvent } from "react";

export interface PanelWidthLimits {
  initial: number;
  min: number;
  max: number;
  /** Room left to the rest of the window: the panel never exceeds innerWidth minus this. */
  reserve: number;
}

/** startWidth + (startX − x), clamped to min..max(min, min(max, innerWidth − reserve)). */
export function clampPanelWidth(
  startWidth: number,
  startX: number,
  x: number,
  limits: PanelWidthLimits,
  innerWidth: number,
): number {
  const upper = Math.max(limits.min, Math.min(limits.max, innerWidth - limits.reserve));
  const wanted = startWidth + (startX - x);
  return Math.min(upper, Math.max(limits.min, wanted));
}

export function useResizableWidth(limits: PanelWidthLimits) {
  const [width, setWidth] = useState(limits.initial);
  const widthRef = useRef(width);
  widthRef.current = width;
  const stopRef = useRef<(() => void) | null>(null);
  const { min, max, reserve } = limits;

  // A drag still running when the panel goes away must not leave the page without selection.
  useEffect(() => () => stopRef.current?.(), []);

  const onHandleMouseDown = useCallback(
    (event: ReactMouseEvent) => {
      if (event.button !== 0) return;
      event.preventDefault();
      stopRef.current?.();
      const startX = event.clientX;
      const startWidth = widthRef.current;
      const style = document.body.style;
      const before = {
        cursor: style.cursor,
        userSelect: style.getPropertyValue("user-select"),
        webkitUserSelect: style.getPropertyValue("-webkit-user-select"),
      };
      style.cursor = "col-resize";
      style.setProperty("user-select", "none");
      style.setProperty("-webkit-user-select", "none");
      document.body.classList.add("zvn-resizing");
      const move = (e: MouseEvent) => {
        setWidth(clampPanelWidth(startWidth, startX, e.clientX, { initial: startWidth, min, max, reserve }, window.innerWidth));
      };
      const stop = () => {
        window.removeEventListener("mousemove", move);
        window.removeEventListener("mouseup", stop);
        style.cursor = before.cursor;
        style.setProperty("user-select", before.userSelect);
        style.setProperty("-webkit-user-select", before.webkitUserSelect);
        document.body.classList.remove("zvn-resizing");
        stopRef.current = null;
      };
      window.addEventListener("mousemove", move);
      window.addEventListener("mouseup", stop);
      stopRef.current = stop;
    },
    [min, max, reserve],
  );

  return { width, onHandleMouseDown };
}
