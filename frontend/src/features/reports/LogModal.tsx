import { useLayoutEffect, useRef } from "react";
import { Button, CodeBlock, FileName, Modal, WindowedList } from "../../components";
import type { Virtualizer } from "@tanstack/react-virtual";
import type { LogLine } from "../../lib/records";
import "./reports.css";

export interface LogModalProps {
  /** The operation log, oldest first. */
  log: LogLine[];
  onClose: () => void;
}

/** One line of relaxed xs text before it is measured. */
const ESTIMATED_LINE_HEIGHT = 20;

export function LogModal({ log, onClose }: LogModalProps) {
  const viewRef = useRef<HTMLDivElement>(null);
  const virtualizerRef = useRef<Virtualizer<HTMLElement, Element> | null>(null);

  // At opening and on every new line the view shows the end; the virtualizer
  // keeps it there while the last lines are measured.
  useLayoutEffect(() => {
    const view = viewRef.current;
    if (view) view.scrollTop = view.scrollHeight;
    if (log.length > 0) virtualizerRef.current?.scrollToEnd();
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
          <WindowedList
            scrollParent=".zr-log"
            rowClassName="zr-log__line"
            count={log.length}
            estimateSize={ESTIMATED_LINE_HEIGHT}
            overscan={10}
            anchorTo="end"
            virtualizerRef={virtualizerRef}
            renderRow={(i) => <FileName name={`[${log[i]!.time}] ${log[i]!.message}`} />}
          />
        )}
      </CodeBlock>
    </Modal>
  );
}
