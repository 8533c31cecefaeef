import { memo, type MouseEvent } from "react";
import { Chip, FileName, Folder, confidenceColor, cx, statusBorderClass, type ChipColor } from "../../components";
import type { EntryStatus, PreviewEntry } from "../../lib/records";
import "./list.css";

export interface PreviewCardProps {
  entry: PreviewEntry;
  /** The entry's index in the main screen's list. */
  index: number;
  selected: boolean;
  /** A click, with whether Alt was held. */
  onSelect: (index: number, alt: boolean) => void;
  /** A double-click; the list handles it per block when left out. */
  onOpen?: (index: number) => void;
}

const STATUS_CHIPS: Record<EntryStatus, { label: string; color: ChipColor }> = {
  found: { label: "Matched", color: "success" },
  not_found: { label: "No Match", color: "danger" },
  skipped: { label: "Skipped", color: "warning" },
};

/** Everything from the last "." on removed. */
export function withoutExtension(name: string): string {
  const dot = name.lastIndexOf(".");
  return dot >= 0 ? name.slice(0, dot) : name;
}

export const PreviewCard = memo(function PreviewCard({ entry, index, selected, onSelect, onOpen }: PreviewCardProps) {
  const { preview, status, tmdbId } = entry;
  const chip = STATUS_CHIPS[status];
  const changed = preview.suggested_name !== preview.original_name;
  const onClick = (event: MouseEvent) => onSelect(index, event.altKey);
  return (
    <div
      className={cx("pl-card", selected ? "pl-card--selected" : statusBorderClass(status))}
      role="option"
      aria-selected={selected}
      onClick={onClick}
      onDoubleClick={onOpen ? () => onOpen(index) : undefined}
    >
      <div className="pl-card__header">
        {chip && <Chip color={chip.color}>{chip.label}</Chip>}
        {preview.confidence > 0 && (
          <Chip color={confidenceColor(preview.confidence)}>{`${preview.confidence}%`}</Chip>
        )}
        {tmdbId !== undefined && <span className="pl-card__tmdb">{`TMDB ${tmdbId}`}</span>}
      </div>
      <div className="pl-card__names">
        <FileName className="pl-card__original" name={preview.original_name} />
        {changed ? (
          <>
            <span className="pl-card__arrow">→</span>
            <FileName className="pl-card__suggested" name={preview.suggested_name} />
          </>
        ) : (
          <span className="pl-card__unchanged">(no change)</span>
        )}
      </div>
      <div className="pl-card__footer">
        <span className="pl-card__folder">
          <Folder size={10} aria-hidden="true" className="pl-card__folder-icon" />
          <FileName className="pl-card__folder-name" name={`${withoutExtension(preview.suggested_name)}/`} />
        </span>
        {preview.detected_year && <span className="pl-card__year">{preview.detected_year}</span>}
        {preview.clean_query !== "" && <FileName className="pl-card__query" name={`"${preview.clean_query}"`} />}
      </div>
    </div>
  );
});
