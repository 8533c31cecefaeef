import type { ComponentPropsWithRef, ReactNode } from "react";
import { cx } from "./cx";

export type WordRowProps = ComponentPropsWithRef<"div"> & {
  word: string;
  /** When given, "seen {count}x" is shown before the actions. */
  count?: number;
  /** The row's buttons (children are drawn after them). */
  actions?: ReactNode;
};

export function WordRow({ word, count, actions, className, children, ...rest }: WordRowProps) {
  return (
    <div className={cx("zk-word-row", className)} {...rest}>
      <span className="zk-word-row__word" title={word}>
        {word}
      </span>
      {count !== undefined && count !== null && <span className="zk-word-row__count">{"seen " + count + "x"}</span>}
      <span className="zk-word-row__actions">
        {actions}
        {children}
      </span>
    </div>
  );
}
