import { Fragment } from "react";
import type { ComponentPropsWithRef } from "react";
import { displayParts } from "../lib/names";
import { cx } from "./cx";

export type FileNameProps = Omit<ComponentPropsWithRef<"bdi">, "children"> & {
  /** A file name, a path, or a text that may hold one. */
  name: string;
};

/**
 * A name drawn isolated from the text around it (its own direction, so it cannot
 * reorder its neighbours), with its bidirectional controls shown as marks
 * rather than acting.
 */
export function FileName({ name, className, ...rest }: FileNameProps) {
  return (
    <bdi className={cx("zk-filename", className)} {...rest}>
      {displayParts(name).map((part, i) =>
        part.control ? (
          <span key={i} className="zk-filename__control">
            {part.text}
          </span>
        ) : (
          <Fragment key={i}>{part.text}</Fragment>
        ),
      )}
    </bdi>
  );
}
