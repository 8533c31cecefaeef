import type { LogLine } from "../../lib/records";

export interface LogModalProps {
  /** The operation log, oldest first. */
  log: LogLine[];
  onClose: () => void;
}

export function LogModal({ log, onClose }: LogModalProps) {
  return (
    <div role="dialog" aria-label="Operation Log">
      {log.map((line, i) => <div key={i}>{`[${line.time}] ${line.message}`}</div>)}
      <button type="button" onClick={onClose}>Close</button>
    </div>
  );
}
