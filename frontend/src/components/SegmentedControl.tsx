import type { ComponentPropsWithRef, ReactNode } from "react";
import type { LucideIcon } from "lucide-react";
import { cx } from "./cx";

export interface SegmentedOption<T extends string = string> {
  id: T;
  label: ReactNode;
  icon?: LucideIcon;
}

export type SegmentedControlProps<T extends string = string> = Omit<ComponentPropsWithRef<"div">, "onChange"> & {
  value: T;
  options: readonly SegmentedOption<T>[];
  onChange: (id: T) => void;
};

export function SegmentedControl<T extends string = string>({
  value,
  options,
  onChange,
  className,
  ...rest
}: SegmentedControlProps<T>) {
  return (
    <div role="group" className={cx("zk-segmented", className)} {...rest}>
      {options.map(({ id, label, icon: Icon }) => {
        const selected = id === value;
        return (
          <button
            key={id}
            type="button"
            aria-pressed={selected}
            className={cx("zk-segmented__option", selected && "zk-segmented__option--selected")}
            onClick={() => onChange(id)}
          >
            {Icon && <Icon size={13} aria-hidden="true" />}
            <span>{label}</span>
          </button>
        );
      })}
    </div>
  );
}
