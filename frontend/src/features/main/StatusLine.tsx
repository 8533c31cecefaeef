import { memo } from "react";
import { FileName } from "../../components";

export interface StatusLineProps {
  status: string;
  error: string | null;
  /** Percent; the bar shows while above 0. */
  progress: number;
}

/** The error wins over the status text. */
export const StatusLine = memo(function StatusLine({ status, error, progress }: StatusLineProps) {
  return (
    <div className="ms-status">
      <span className={error !== null ? "ms-status__text ms-status__text--error" : "ms-status__text"} role="status">
        {/* Status and error texts name files and paths. */}
        <FileName name={error ?? status} />
      </span>
      {progress > 0 && (
        <div
          className="ms-progress"
          role="progressbar"
          aria-valuemin={0}
          aria-valuemax={100}
          aria-valuenow={progress}
        >
          <div className="ms-progress__fill" style={{ width: `${Math.min(100, progress)}%` }} />
        </div>
      )}
    </div>
  );
});
