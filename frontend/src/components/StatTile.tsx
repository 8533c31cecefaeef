import type { ReactNode } from "react";
import { Card, type CardProps } from "./Card";
import { toneColor, type ToneColor } from "./colors";
import { cx } from "./cx";

export type StatTileProps = CardProps & {
  value: ReactNode;
  label: ReactNode;
  /** A tone name, or any CSS colour. */
  color?: ToneColor | (string & {});
};

export function StatTile({ value, label, color = "accent", className, ...rest }: StatTileProps) {
  return (
    <Card className={cx("zk-stat-tile", className)} {...rest}>
      <div className="zk-stat-tile__value" style={{ color: toneColor(color) }}>
        {value}
      </div>
      <div className="zk-stat-tile__label">{label}</div>
    </Card>
  );
}
