import { memo, useMemo } from "react";
import { Chip, Input, Search, ToggleSwitch, type ChipColor } from "../../components";
import type { EntryFilter, PreviewEntry } from "../../lib/records";
import "./list.css";

export interface FilterBarProps {
  entries: PreviewEntry[];
  filter: EntryFilter;
  search: string;
  dryRun: boolean;
  onFilterChange: (filter: EntryFilter) => void;
  onSearchChange: (search: string) => void;
  onDryRunChange: (dryRun: boolean) => void;
}

const FILTER_CHIPS: { filter: EntryFilter; label: string; color: ChipColor }[] = [
  { filter: "all", label: "All", color: "accent" },
  { filter: "found", label: "Found", color: "success" },
  { filter: "not_found", label: "Not Found", color: "danger" },
  { filter: "skipped", label: "Skipped", color: "warning" },
];

/** Entries per status; the search text is not applied. */
export function countByFilter(entries: PreviewEntry[]): Record<EntryFilter, number> {
  const counts: Record<EntryFilter, number> = { all: entries.length, found: 0, not_found: 0, skipped: 0 };
  for (const entry of entries) {
    if (entry.status === "found" || entry.status === "not_found" || entry.status === "skipped") counts[entry.status]++;
  }
  return counts;
}

export const FilterBar = memo(function FilterBar({
  entries,
  filter,
  search,
  dryRun,
  onFilterChange,
  onSearchChange,
  onDryRunChange,
}: FilterBarProps) {
  const counts = useMemo(() => countByFilter(entries), [entries]);
  return (
    <div className="pl-filterbar">
      <div className="pl-filterbar__chips">
        {FILTER_CHIPS.map((chip) => {
          const active = chip.filter === filter;
          return (
            <Chip
              key={chip.filter}
              color={active ? chip.color : "muted"}
              active={active}
              onClick={() => onFilterChange(chip.filter)}
            >
              {`${chip.label} (${counts[chip.filter]})`}
            </Chip>
          );
        })}
      </div>
      <div className="pl-search">
        <Search size={13} className="pl-search__icon" aria-hidden="true" />
        <Input
          className="pl-search__input"
          type="text"
          placeholder="Search..."
          aria-label="Search"
          value={search}
          onChange={(event) => onSearchChange(event.target.value)}
        />
      </div>
      <ToggleSwitch className="pl-dryrun" label="Dry Run" checked={dryRun} onChange={onDryRunChange} />
    </div>
  );
});
