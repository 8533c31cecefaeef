import type { ComponentPropsWithRef } from "react";
import { cx } from "./cx";

/** A native select without its arrow; the options are its children. */
export type SelectProps = ComponentPropsWithRef<"select">;

export function Select({ className, ...rest }: SelectProps) {
  return <select className={cx("zk-field", "zk-select", className)} {...rest} />;
}
