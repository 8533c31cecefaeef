import { Card, type CardProps } from "./Card";
import { cx } from "./cx";

export type CodeBlockProps = CardProps;

export function CodeBlock({ className, ...rest }: CodeBlockProps) {
  return <Card className={cx("zk-code-block", className)} {...rest} />;
}
