import type { ComponentPropsWithRef } from "react";
import { toneColor, type ToneColor } from "./colors";
import { cx } from "./cx";

export type ProgressSegmentProps = ComponentPropsWithRef<"div"> & {
  value: number;
  max: number;
  /** A tone name, or any CSS colour. */
  color?: ToneColor | (string & {});
};

/** value / max as a percentage of the track, 0 when max is 0, kept within 0..100. */
export function segmentPercent(value: number, max: number): number {
  if (!(max > 0) || !Number.isFinite(max) || !Number.isFinite(value)) return 0;
  return Math.min(100, Math.max(0, (value / max) * 100));
}

export function ProgressSegment({ value, max, color = "accent", className, style, ...rest }: ProgressSegmentProps) {
  const percent = segmentPercent(value, max);
  if (percent === 0) return null;
  return (
    <div
      className={cx("zk-progress-segment", className)}
      style={{ ...style, width: `${percent}%`, background: toneColor(color) }}
      {...rest}
    />
  );
}
