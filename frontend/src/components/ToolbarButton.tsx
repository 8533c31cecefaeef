import type { LucideIcon } from "lucide-react";
import { Button, type ButtonProps } from "./Button";
import { cx } from "./cx";

export type ToolbarButtonProps = Omit<ButtonProps, "variant" | "size" | "children"> & {
  icon: LucideIcon;
  label: string;
  tooltip?: string;
};

/** A small secondary button; below 40rem only its icon shows, and its label stays its accessible name. */
export function ToolbarButton({ icon: Icon, label, tooltip, className, ...rest }: ToolbarButtonProps) {
  return (
    <Button
      variant="secondary"
      size="sm"
      className={cx("zk-toolbar-btn", className)}
      title={tooltip}
      aria-label={label}
      {...rest}
    >
      <Icon size={14} aria-hidden="true" />
      <span className="zk-toolbar-btn__label">{label}</span>
    </Button>
  );
}
