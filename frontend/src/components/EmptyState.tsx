import type { ComponentPropsWithRef, ReactNode } from "react";
import type { LucideIcon } from "lucide-react";
import { cx } from "./cx";

export type EmptyStateProps = Omit<ComponentPropsWithRef<"div">, "title"> & {
  icon: LucideIcon;
  title: ReactNode;
  description?: ReactNode;
  action?: ReactNode;
};

export function EmptyState({ icon: Icon, title, description, action, className, ...rest }: EmptyStateProps) {
  return (
    <div className={cx("zk-empty", className)} {...rest}>
      <Icon size={40} strokeWidth={1.5} className="zk-empty__icon" aria-hidden="true" />
      <div className="zk-empty__title">{title}</div>
      {description !== undefined && description !== null && <div className="zk-empty__description">{description}</div>}
      {action !== undefined && action !== null && <div className="zk-empty__action">{action}</div>}
    </div>
  );
}
