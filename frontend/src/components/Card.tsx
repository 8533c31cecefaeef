import type { ComponentPropsWithRef } from "react";
import { cx } from "./cx";

export type CardProps = ComponentPropsWithRef<"div">;

export function Card({ className, ...rest }: CardProps) {
  return <div className={cx("zk-card", className)} {...rest} />;
}
