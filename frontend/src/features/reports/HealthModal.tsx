export interface HealthModalProps {
  /** The current folder; none shows the "No folder selected" state. */
  folder: string | null | undefined;
  /** Go to file: the main screen selects the entry with this source path. */
  onJump: (path: string) => void;
  onClose: () => void;
}

export function HealthModal({ folder, onClose }: HealthModalProps) {
  return (
    <div role="dialog" aria-label="Collection Health">
      <span>{folder}</span>
      <button type="button" onClick={onClose}>Close</button>
    </div>
  );
}
