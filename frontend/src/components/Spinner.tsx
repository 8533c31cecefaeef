import type { ComponentPropsWithRef } from "react";
import { cx } from "./cx";

export type SpinnerProps = ComponentPropsWithRef<"span"> & {
  /** Diameter in px. */
  size?: number;
};

/** A ring in accent at 30 % with an accent top, turning once a second. */
export function Spinner({ size = 24, className, style, ...rest }: SpinnerProps) {
  return (
    <span
      role="status"
      aria-label="Loading"
      className={cx("zk-spinner", className)}
      style={{ ...style, width: size, height: size }}
      {...rest}
    />
  );
}
