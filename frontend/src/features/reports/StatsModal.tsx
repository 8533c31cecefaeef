import { Button, Card, Modal, ProgressSegment, StatTile, Trash2 } from "../../components";
import type { SessionStats } from "../../lib/records";
import "./reports.css";

/** Renamed share of processed, in whole percent; 0 when nothing was processed. */
export function successRate(stats: SessionStats): number {
  return stats.processed > 0 ? Math.round((stats.renamed / stats.processed) * 100) : 0;
}

export function rateTone(rate: number): "success" | "warning" | "danger" {
  return rate >= 80 ? "success" : rate >= 50 ? "warning" : "danger";
}

const TONE_VAR = {
  success: "var(--color-success)",
  warning: "var(--color-warning)",
  danger: "var(--color-danger)",
} as const;

export interface StatsModalProps {
  stats: SessionStats;
  onClose: () => void;
}

export function StatsModal({ stats, onClose }: StatsModalProps) {
  const rate = successRate(stats);
  const tone = rateTone(rate);
  const colour = TONE_VAR[tone];
  return (
    <Modal
      open
      onClose={onClose}
      title="Rename Statistics"
      width="420px"
      footer={
        <Button variant="ghost" onClick={onClose}>
          Close
        </Button>
      }
    >
      <div className="zr-stack">
        <div className="zr-tiles">
          <StatTile value={stats.processed} label="Processed" color="accent" />
          <StatTile value={stats.renamed} label="Renamed" color="success" />
          <StatTile value={stats.skipped} label="Skipped" color="warning" />
          <StatTile value={stats.errors} label="Errors" color="danger" />
          <StatTile value={stats.cleaned} label="Cleaned" color="secondary" />
        </div>

        <div className="zr-ring" data-tone={tone}>
          <svg viewBox="0 0 100 100" className="zr-ring__svg" aria-hidden="true">
            <circle cx="50" cy="50" r="42" fill="none" strokeWidth="8" stroke="#ffffff0f" />
            <circle
              className="zr-ring__arc"
              cx="50"
              cy="50"
              r="42"
              fill="none"
              strokeWidth="8"
              strokeLinecap="round"
              stroke={colour}
              strokeDasharray={`${rate * 2.64} 264`}
            />
          </svg>
          <div className="zr-ring__centre">
            <span className="zr-ring__rate" style={{ color: colour }}>
              {rate}%
            </span>
            <span className="zr-ring__caption">success</span>
          </div>
        </div>

        {stats.processed > 0 && (
          <div className="zr-breakdown">
            <div className="zr-breakdown__head">
              <span>Outcome Breakdown</span>
              <span>{stats.processed} files</span>
            </div>
            <div className="zr-breakdown__bar">
              <ProgressSegment value={stats.renamed} max={stats.processed} color="success" />
              <ProgressSegment value={stats.skipped} max={stats.processed} color="warning" />
              <ProgressSegment value={stats.errors} max={stats.processed} color="danger" />
            </div>
            <div className="zr-legend">
              <span>
                <i className="zr-legend__dot" style={{ background: TONE_VAR.success }} />
                Renamed {stats.renamed}
              </span>
              <span>
                <i className="zr-legend__dot" style={{ background: TONE_VAR.warning }} />
                Skipped {stats.skipped}
              </span>
              <span>
                <i className="zr-legend__dot" style={{ background: TONE_VAR.danger }} />
                Errors {stats.errors}
              </span>
            </div>
          </div>
        )}

        {stats.cleaned > 0 && (
          <Card className="zr-cleaned">
            <span className="zr-cleaned__icon">
              <Trash2 size={18} aria-hidden="true" />
            </span>
            <div>
              <div className="zr-cleaned__count">{stats.cleaned} junk files</div>
              <div className="zr-muted-xs">removed from folders</div>
            </div>
          </Card>
        )}
      </div>
    </Modal>
  );
}
