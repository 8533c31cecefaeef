import type { ComponentPropsWithRef } from "react";
import { cx } from "./cx";

export type InputProps = ComponentPropsWithRef<"input">;

export function Input({ className, ...rest }: InputProps) {
  return <input className={cx("zk-field", "zk-input", className)} {...rest} />;
}
