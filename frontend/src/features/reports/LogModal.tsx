import { useLayoutEffect, useRef } from "react";
import { Button, CodeBlock, Modal } from "../../components";
import type { LogLine } from "../../lib/records";
import "./reports.css";

export interface LogModalProps {
  /** The operation log, oldest first. */
  log: LogLine[];
  onClose: () => void;
}

export function LogModal({ log, onClose }: LogModalProps) {
  const viewRef = useRef<HTMLDivElement>(null);

  // At opening and on every new line the view shows the end.
  useLayoutEffect(() => {
    const view = viewRef.current;
    if (view) view.scrollTop = view.scrollHeight;
  }, [log]);

  return (
    <Modal
      open
      onClose={onClose}
      title="Operation Log"
      width="600px"
      footer={
        <Button variant="ghost" onClick={onClose}>
          Close
        </Button>
      }
    >
      <CodeBlock ref={viewRef} className="zr-log" data-testid="operation-log">
        {log.length === 0 ? (
          <span className="zr-log__empty">No operations logged yet.</span>
        ) : (
          log.map((line, i) => <div key={i}>{`[${line.time}] ${line.message}`}</div>)
        )}
      </CodeBlock>
    </Modal>
  );
}
