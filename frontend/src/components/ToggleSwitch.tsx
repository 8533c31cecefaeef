import type { ComponentPropsWithRef, ReactNode } from "react";
import { cx } from "./cx";

export type ToggleSwitchProps = Omit<ComponentPropsWithRef<"label">, "onChange"> & {
  checked: boolean;
  onChange: (checked: boolean) => void;
  /** Text beside the switch; the whole label is clickable. */
  label?: ReactNode;
  /** Help drawn under the label, indented to the label's text. */
  description?: ReactNode;
  disabled?: boolean;
};

export function ToggleSwitch({
  checked,
  onChange,
  label,
  description,
  disabled,
  className,
  children,
  ...rest
}: ToggleSwitchProps) {
  return (
    <label className={cx("zk-toggle", disabled && "zk-toggle--disabled", className)} {...rest}>
      <span className="zk-toggle__row">
        <input
          type="checkbox"
          className="zk-visually-hidden"
          checked={checked}
          disabled={disabled}
          onChange={(e) => onChange(e.target.checked)}
        />
        <span className={cx("zk-toggle__track", checked && "zk-toggle__track--on")} aria-hidden="true">
          <span className="zk-toggle__knob" />
        </span>
        {label !== undefined && <span className="zk-toggle__label">{label}</span>}
        {children}
      </span>
      {description !== undefined && <span className="zk-toggle__description">{description}</span>}
    </label>
  );
}
