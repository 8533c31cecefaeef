import { memo, useCallback, useMemo, useState } from "react";
import { Button, Card, Chip, EmptyState, FileName, FolderOpen, HeartPulse, Modal, StatTile, WindowedList, type ChipColor } from "../../components";
import { displayName } from "../../lib/names";
import { errorText } from "../../lib/bridge";
import { scanHealth } from "../../lib/commands";
import type { CollectionHealth, HealthIssue } from "../../lib/records";
import "./reports.css";

type KnownKind = "missing_nfo" | "edition_tag" | "suspected_duplicate";

export const HEALTH_KIND_LABELS: Record<KnownKind, string> = {
  missing_nfo: "Missing NFO",
  edition_tag: "Edition Tag",
  suspected_duplicate: "Suspected Duplicate",
};

export const HEALTH_KIND_COLORS: Record<KnownKind, ChipColor> = {
  missing_nfo: "warning",
  edition_tag: "accent",
  suspected_duplicate: "danger",
};

const KINDS = Object.keys(HEALTH_KIND_LABELS) as KnownKind[];

function isKnownKind(kind: string): kind is KnownKind {
  return Object.prototype.hasOwnProperty.call(HEALTH_KIND_LABELS, kind);
}

/** The kind's label and colour; a kind outside the table shows its own text, muted. */
export function kindLook(kind: string): { label: string; color: ChipColor } {
  return isKnownKind(kind) ? { label: HEALTH_KIND_LABELS[kind], color: HEALTH_KIND_COLORS[kind] } : { label: kind, color: "muted" };
}

export type HealthFilter = "all" | KnownKind;

export function issuesPassing(issues: HealthIssue[], filter: HealthFilter): HealthIssue[] {
  return filter === "all" ? issues : issues.filter((issue) => issue.kind === filter);
}

/** How many issues of each known kind, in one pass. */
export function kindCounts(issues: HealthIssue[]): Record<KnownKind, number> {
  const counts: Record<KnownKind, number> = { missing_nfo: 0, edition_tag: 0, suspected_duplicate: 0 };
  for (const issue of issues) if (isKnownKind(issue.kind)) counts[issue.kind]++;
  return counts;
}

function fileNameOf(path: string): string {
  const parts = path.split(/[/\\]/);
  return parts[parts.length - 1] ?? "";
}

/** User-timing mark set when a health answer arrives (read by the reports benchmark). */
export const HEALTH_ANSWER_MARK = "zvn-health-answer";

const NO_ISSUES: HealthIssue[] = [];

/** An issue's card before it is measured. */
const ESTIMATED_ISSUE_HEIGHT = 66;

const IssueRow = memo(function IssueRow({ issue, onJump }: { issue: HealthIssue; onJump: (path: string) => void }) {
  const look = kindLook(issue.kind);
  return (
    <Card className="zr-issue">
      <div className="zr-issue__text">
        <div className="zr-issue__head">
          <Chip color={look.color}>{look.label}</Chip>
          <span className="zr-issue__name" title={displayName(issue.path)}>
            <FileName name={fileNameOf(issue.path)} />
          </span>
        </div>
        <div className="zr-muted-xs">
          <FileName name={issue.detail} />
        </div>
      </div>
      <Button variant="ghost" size="sm" onClick={() => onJump(issue.path)}>
        Go to file
      </Button>
    </Card>
  );
});

/** Drawn only while the report is open; a scan starts only from its button. */
export interface HealthModalProps {
  /** The current folder; none shows the "No folder selected" state. */
  folder: string | null | undefined;
  /** Go to file: the main screen selects the entry with this source path. */
  onJump: (path: string) => void;
  onClose: () => void;
}

export function HealthModal({ folder, onJump, onClose }: HealthModalProps) {
  const jump = useCallback(
    (path: string) => {
      onJump(path);
      onClose();
    },
    [onJump, onClose],
  );
  return (
    <Modal
      open
      onClose={onClose}
      title="Collection Health"
      className="zr-health-modal"
      width="720px"
      footer={
        <Button variant="ghost" onClick={onClose}>
          Close
        </Button>
      }
    >
      {folder ? (
        // A new folder starts a new report; a late answer for the old one goes nowhere.
        <HealthReport
          key={folder}
          folder={folder}
          onJump={jump}
        />
      ) : (
        <EmptyState icon={FolderOpen} title="No folder selected" description="Open a folder first, then scan its health." />
      )}
    </Modal>
  );
}

function HealthReport({ folder, onJump }: { folder: string; onJump: (path: string) => void }) {
  const [health, setHealth] = useState<CollectionHealth | null>(null);
  const [answered, setAnswered] = useState(false);
  const [scanning, setScanning] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [filter, setFilter] = useState<HealthFilter>("all");

  const scan = async () => {
    setScanning(true);
    setError(null);
    setHealth(null);
    try {
      const answer = await scanHealth(folder);
      if (typeof performance.mark === "function") performance.mark(HEALTH_ANSWER_MARK);
      setHealth(answer);
      setAnswered(true);
    } catch (failure) {
      setError(errorText(failure));
    } finally {
      setScanning(false);
    }
  };

  const issues = health?.issues ?? NO_ISSUES;
  const counts = useMemo(() => kindCounts(issues), [issues]);
  const shown = useMemo(() => issuesPassing(issues, filter), [issues, filter]);

  return (
    <div className="zr-stack">
      <div className="zr-health-bar">
        <Button variant="secondary" size="sm" disabled={scanning} onClick={() => void scan()}>
          {scanning ? "Scanning..." : answered ? "Re-scan" : "Scan Folder"}
        </Button>
        <span className="zr-health-bar__folder" title={displayName(folder)}>
          <FileName name={folder} />
        </span>
      </div>
      {error && (
        <div className="zr-error" role="alert">
          {error}
        </div>
      )}

      {health && (
        <>
          <div className="zr-health-summary">
            <StatTile value={health.total_files} label="Total Files" className="zr-health-total" />
            <div className="zr-health-chips">
              {KINDS.map((kind) => (
                <Chip
                  key={kind}
                  size="md"
                  color={HEALTH_KIND_COLORS[kind]}
                  active={filter === kind}
                  onClick={() => setFilter((old) => (old === kind ? "all" : kind))}
                >
                  {`${HEALTH_KIND_LABELS[kind]} (${counts[kind]})`}
                </Chip>
              ))}
            </div>
          </div>

          {shown.length === 0 ? (
            issues.length === 0 ? (
              <EmptyState icon={HeartPulse} title="No issues found" description="Your collection looks healthy." />
            ) : (
              <EmptyState icon={HeartPulse} title="No issues in this category" description="Try a different filter." />
            )
          ) : (
            <WindowedList
              className="zr-issues"
              rowClassName="zr-issue-row"
              scrollParent=".zk-modal__body"
              count={shown.length}
              estimateSize={ESTIMATED_ISSUE_HEIGHT}
              renderRow={(index) => <IssueRow issue={shown[index]!} onJump={onJump} />}
            />
          )}
        </>
      )}
    </div>
  );
}
