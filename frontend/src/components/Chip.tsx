import type { HTMLAttributes, MouseEventHandler, Ref } from "react";
import { cx } from "./cx";

/** Class names per colour, inactive then active. */
export const CHIP_COLORS = {
  accent: { inactive: "zk-chip--accent", active: "zk-chip--accent-active" },
  success: { inactive: "zk-chip--success", active: "zk-chip--success-active" },
  warning: { inactive: "zk-chip--warning", active: "zk-chip--warning-active" },
  danger: { inactive: "zk-chip--danger", active: "zk-chip--danger-active" },
  muted: { inactive: "zk-chip--muted", active: "zk-chip--muted-active" },
} as const;

export const CHIP_SIZES = {
  sm: "zk-chip--sm",
  md: "zk-chip--md",
} as const;

export type ChipColor = keyof typeof CHIP_COLORS;
export type ChipSize = keyof typeof CHIP_SIZES;

export type ChipProps = Omit<HTMLAttributes<HTMLElement>, "color"> & {
  color?: ChipColor;
  size?: ChipSize;
  active?: boolean;
  /** With a handler the chip is a button. */
  onClick?: MouseEventHandler<HTMLElement>;
  disabled?: boolean;
  ref?: Ref<HTMLElement>;
};

export function Chip({ color = "muted", size = "sm", active = false, onClick, disabled, className, ref, ...rest }: ChipProps) {
  const tone = CHIP_COLORS[color] ?? CHIP_COLORS.muted;
  const classes = cx(
    "zk-chip",
    active ? tone.active : tone.inactive,
    CHIP_SIZES[size] ?? CHIP_SIZES.sm,
    onClick && "zk-chip--clickable",
    className,
  );
  if (onClick) {
    return (
      <button
        type="button"
        ref={ref as Ref<HTMLButtonElement>}
        className={classes}
        aria-pressed={active}
        disabled={disabled}
        onClick={onClick}
        {...rest}
      />
    );
  }
  return <span ref={ref as Ref<HTMLSpanElement>} className={classes} {...rest} />;
}
