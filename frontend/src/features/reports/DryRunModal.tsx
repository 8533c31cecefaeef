import { useState } from "react";
import { ArrowRight, Button, Card, ChevronDown, ChevronRight, CodeBlock, FileText, Modal } from "../../components";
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

export function DryRunModal({ jobs, onClose }: DryRunModalProps) {
  const [openNfo, setOpenNfo] = useState<number | null>(null);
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
            <span className="zr-muted-xs">{dryRunCountText(jobs)}</span>
          </div>
          <div className="zr-dry-head__bar" />
        </Card>

        <div className="zr-dry-list">
          {jobs.map((job, index) => {
            const name = fileNameOf(job.source_path);
            const open = openNfo === index;
            return (
              <Card key={index} className="zr-dry-job">
                <div className="zr-dry-job__path">
                  <FileText size={14} className="zr-muted" aria-hidden="true" />
                  <span className="zr-dry-job__source" title={job.source_path}>
                    {job.source_path}
                  </span>
                </div>
                <div className="zr-dry-job__names">
                  <span className="zr-dry-job__from" title={name}>
                    {name}
                  </span>
                  <ArrowRight size={12} className="zr-accent" aria-hidden="true" />
                  <span className="zr-dry-job__to" title={job.target_name}>
                    {job.target_name}
                  </span>
                </div>
                {job.nfo_meta && (
                  <>
                    <button
                      type="button"
                      className="zr-link"
                      aria-expanded={open}
                      onClick={() => setOpenNfo(open ? null : index)}
                    >
                      {open ? "Hide NFO" : "Show NFO"}
                      {open ? <ChevronDown size={12} aria-hidden="true" /> : <ChevronRight size={12} aria-hidden="true" />}
                    </button>
                    {open && <CodeBlock className="zr-dry-job__nfo">{buildNfoXmlText(job.nfo_meta)}</CodeBlock>}
                  </>
                )}
              </Card>
            );
          })}
        </div>
      </div>
    </Modal>
  );
}
