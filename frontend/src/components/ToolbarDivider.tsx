import type { ComponentPropsWithRef } from "react";
import { cx } from "./cx";

export type ToolbarDividerProps = ComponentPropsWithRef<"div">;

export function ToolbarDivider({ className, ...rest }: ToolbarDividerProps) {
  return <div role="separator" aria-orientation="vertical" className={cx("zk-toolbar-divider", className)} {...rest} />;
}
