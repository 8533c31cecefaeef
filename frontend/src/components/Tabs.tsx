import type { ComponentPropsWithRef, ReactNode } from "react";
import { cx } from "./cx";

export interface TabItem<T extends string = string> {
  id: T;
  label: ReactNode;
}

export type TabsProps<T extends string = string> = Omit<ComponentPropsWithRef<"div">, "onChange"> & {
  tabs: readonly TabItem<T>[];
  active: T;
  onChange: (id: T) => void;
};

export function Tabs<T extends string = string>({ tabs, active, onChange, className, ...rest }: TabsProps<T>) {
  return (
    <div role="tablist" className={cx("zk-tabs", className)} {...rest}>
      {tabs.map((tab) => {
        const selected = tab.id === active;
        return (
          <button
            key={tab.id}
            type="button"
            role="tab"
            aria-selected={selected}
            className={cx("zk-tabs__tab", selected && "zk-tabs__tab--active")}
            onClick={() => onChange(tab.id)}
          >
            {tab.label}
          </button>
        );
      })}
    </div>
  );
}
