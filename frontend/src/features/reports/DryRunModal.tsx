import type { RenameJob } from "../../lib/records";

export interface DryRunModalProps {
  /** The jobs a rename would send, in order. */
  jobs: RenameJob[];
  onClose: () => void;
}

export function DryRunModal({ jobs, onClose }: DryRunModalProps) {
  return (
    <div role="dialog" aria-label="Dry Run Summary">
      <span>{jobs.length}</span>
      <button type="button" onClick={onClose}>Done</button>
    </div>
  );
}
