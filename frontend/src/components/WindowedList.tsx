import { useCallback, useEffect, useLayoutEffect, useRef, useState, type HTMLAttributes, type Key, type ReactNode } from "react";
import { useVirtualizer, type Virtualizer } from "@tanstack/react-virtual";
import { cx } from "./cx";

export type WindowedListProps = Omit<HTMLAttributes<HTMLDivElement>, "children"> & {
  count: number;
  /** Height of a row before it is measured, in px. */
  estimateSize: number;
  renderRow: (index: number) => ReactNode;
  getKey?: (index: number) => Key;
  /**
   * The scrolling ancestor (a selector for `closest`), when the list shares it
   * with other content; without it the list's own element (`className`) scrolls.
   */
  scrollParent?: string;
  /** Class of each row's wrapper, which is what is measured. */
  rowClassName?: string;
  overscan?: number;
  /** "end": a list kept at its end while rows are measured (a log). */
  anchorTo?: "start" | "end";
  /** Receives the virtualizer, e.g. to scroll to a row. */
  virtualizerRef?: { current: Virtualizer<HTMLElement, Element> | null };
};

/**
 * Where the canvas starts in the scroll element's content, in px: through the
 * offset parents when the scroll element is positioned (as the lists' scroll
 * parents are), else from the boxes on screen; 0 while it is not laid out.
 */
function offsetIn(canvas: HTMLElement, scroller: HTMLElement): number {
  if (!canvas.offsetParent) return 0;
  let top = 0;
  for (let el: HTMLElement | null = canvas; el; el = el.offsetParent as HTMLElement | null) {
    if (el === scroller) return top;
    top += el.offsetTop + (el === canvas ? 0 : el.clientTop);
  }
  return canvas.getBoundingClientRect().top - scroller.getBoundingClientRect().top - scroller.clientTop + scroller.scrollTop;
}

/**
 * Only the rows in and near the view are in the page; each is measured, so
 * rows may differ in height and change it (an opened detail).
 */
export function WindowedList({
  count,
  estimateSize,
  renderRow,
  getKey,
  scrollParent,
  className,
  rowClassName,
  overscan = 6,
  anchorTo,
  virtualizerRef,
  ...rest
}: WindowedListProps) {
  const ownRef = useRef<HTMLDivElement>(null);
  const canvasRef = useRef<HTMLDivElement>(null);
  const [margin, setMargin] = useState(0);

  const getScrollElement = useCallback(
    () => (scrollParent ? (canvasRef.current?.parentElement?.closest<HTMLElement>(scrollParent) ?? null) : ownRef.current),
    [scrollParent],
  );
  const estimate = useCallback(() => estimateSize, [estimateSize]);
  const virtualizer = useVirtualizer<HTMLElement, Element>({
    count,
    getScrollElement,
    estimateSize: estimate,
    getItemKey: getKey,
    overscan,
    scrollMargin: margin,
    anchorTo,
  });
  if (virtualizerRef) virtualizerRef.current = virtualizer;

  // Content above the canvas (a heading, a wrapped row of chips) moves it.
  const remeasure = useCallback(() => {
    const canvas = canvasRef.current;
    const scroller = getScrollElement();
    if (!canvas || !scroller) return;
    const at = Math.round(offsetIn(canvas, scroller));
    setMargin((old) => (old === at ? old : at));
  }, [getScrollElement]);
  useLayoutEffect(remeasure);
  useEffect(() => {
    const scroller = getScrollElement();
    if (!scroller || typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(remeasure);
    observer.observe(scroller);
    for (const child of scroller.children) observer.observe(child);
    return () => observer.disconnect();
  }, [getScrollElement, remeasure, count]);

  const canvas = (
    <div
      ref={canvasRef}
      className={cx("zk-window", scrollParent ? className : undefined)}
      style={{ height: virtualizer.getTotalSize() }}
      {...(scrollParent ? rest : {})}
    >
      {virtualizer.getVirtualItems().map((item) => (
        <div
          key={item.key as Key}
          className={cx("zk-window__row", rowClassName)}
          data-index={item.index}
          ref={virtualizer.measureElement}
          style={{ top: item.start - virtualizer.options.scrollMargin }}
        >
          {renderRow(item.index)}
        </div>
      ))}
    </div>
  );
  if (scrollParent) return canvas;
  return (
    <div ref={ownRef} className={cx("zk-window-scroll", className)} {...rest}>
      {canvas}
    </div>
  );
}
