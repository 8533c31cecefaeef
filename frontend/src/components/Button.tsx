import type { ComponentPropsWithRef } from "react";
import { cx } from "./cx";

export const BUTTON_VARIANTS = {
  primary: "zk-btn--primary",
  secondary: "zk-btn--secondary",
  ghost: "zk-btn--ghost",
  danger: "zk-btn--danger",
  success: "zk-btn--success",
  warning: "zk-btn--warning",
} as const;

export const BUTTON_SIZES = {
  sm: "zk-btn--sm",
  md: "zk-btn--md",
  lg: "zk-btn--lg",
} as const;

export type ButtonVariant = keyof typeof BUTTON_VARIANTS;
export type ButtonSize = keyof typeof BUTTON_SIZES;

export type ButtonProps = ComponentPropsWithRef<"button"> & {
  variant?: ButtonVariant;
  size?: ButtonSize;
};

export function Button({ variant = "primary", size = "md", className, type = "button", ...rest }: ButtonProps) {
  return (
    <button
      type={type}
      className={cx("zk-btn", BUTTON_VARIANTS[variant], BUTTON_SIZES[size], className)}
      {...rest}
    />
  );
}
