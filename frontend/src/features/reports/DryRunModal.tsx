import { memo, useCallback, useMemo, useState } from "react";
import { ArrowRight, Button, Card, ChevronDown, ChevronRight, CodeBlock, FileName, FileText, Modal, WindowedList } from "../../components";
import { displayName } from "../../lib/names";
import { buildNfoXmlText } from "../../lib/nfo";
import type { RenameJob } from "../../lib/records";
import "./reports.css";

/** The last path component, split at "/" and "\". */
export function fileNameOf(path: string): string {
  const parts = path.split(/[/\\]/);
  return parts[parts.length - 1] ?? "";
}

/** "{n} file(s)", and " · {k} with NFO" when some jobs carry NFO data. */
export function dryRunCountText(jobs: RenameJob[]): string {
  const withNfo = jobs.filter((job) => job.nfo_meta).length;
  const files = `${jobs.length} file${jobs.length === 1 ? "" : "s"}`;
  return withNfo > 0 ? `${files} · ${withNfo} with NFO` : files;
}

export interface DryRunModalProps {
  /** The jobs a rename would send, in order. */
  jobs: RenameJob[];
  /** Done, the close button, Escape or a click beside the panel. */
  onClose: () => void;
}

/** A job's card before it is measured: path and names, no NFO link. */
const ESTIMATED_JOB_HEIGHT = 78;

interface DryRunJobProps {
  job: RenameJob;
  index: number;
  open: boolean;
  onToggle: (index: number) => void;
}

const DryRunJob = memo(function DryRunJob({ job, index, open, onToggle }: DryRunJobProps) {
  const name = fileNameOf(job.source_path);
  return (
    <Card className="zr-dry-job">
      <div className="zr-dry-job__path">
        <FileText size={14} className="zr-muted" aria-hidden="true" />
        <span className="zr-dry-job__source" title={displayName(job.source_path)}>
          <FileName name={job.source_path} />
        </span>
      </div>
      <div className="zr-dry-job__names">
        <span className="zr-dry-job__from" title={displayName(name)}>
          <FileName name={name} />
        </span>
        <ArrowRight size={12} className="zr-accent" aria-hidden="true" />
        <span className="zr-dry-job__to" title={displayName(job.target_name)}>
          <FileName name={job.target_name} />
        </span>
      </div>
      {job.nfo_meta && (
        <>
          <button type="button" className="zr-link" aria-expanded={open} onClick={() => onToggle(index)}>
            {open ? "Hide NFO" : "Show NFO"}
            {open ? <ChevronDown size={12} aria-hidden="true" /> : <ChevronRight size={12} aria-hidden="true" />}
          </button>
          {open && (
            <CodeBlock className="zr-dry-job__nfo">
              <FileName name={buildNfoXmlText(job.nfo_meta)} />
            </CodeBlock>
          )}
        </>
      )}
    </Card>
  );
});

export function DryRunModal({ jobs, onClose }: DryRunModalProps) {
  const [openNfo, setOpenNfo] = useState<number | null>(null);
  // Opening one job's text closes the one that was open.
  const toggle = useCallback((index: number) => setOpenNfo((old) => (old === index ? null : index)), []);
  const countText = useMemo(() => dryRunCountText(jobs), [jobs]);
  return (
    <Modal
      open
      onClose={onClose}
      title="Dry Run Summary"
      width="640px"
      footer={
        <Button variant="primary" onClick={onClose}>
          Done
        </Button>
      }
    >
      <div className="zr-stack">
        <Card className="zr-dry-head">
          <div className="zr-dry-head__row">
            <span className="zr-dry-head__title">Files to rename</span>
            <span className="zr-muted-xs">{countText}</span>
          </div>
          <div className="zr-dry-head__bar" />
        </Card>

        <WindowedList
          className="zr-dry-list"
          rowClassName="zr-dry-row"
          count={jobs.length}
          estimateSize={ESTIMATED_JOB_HEIGHT}
          renderRow={(index) => (
            <DryRunJob job={jobs[index]!} index={index} open={openNfo === index} onToggle={toggle} />
          )}
        />
      </div>
    </Modal>
  );
}
