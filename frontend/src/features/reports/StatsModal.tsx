import type { SessionStats } from "../../lib/records";

export interface StatsModalProps {
  stats: SessionStats;
  onClose: () => void;
}

export function StatsModal({ stats, onClose }: StatsModalProps) {
  return (
    <div role="dialog" aria-label="Rename Statistics">
      <span>{stats.processed}</span>
      <button type="button" onClick={onClose}>Close</button>
    </div>
  );
}
