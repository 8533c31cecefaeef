import { memo, useCallback, useEffect, useMemo, useRef, type MouseEvent } from "react";
import { useVirtualizer } from "@tanstack/react-virtual";
import { EmptyState, FileSearch } from "../../components";
import type { PreviewEntry } from "../../lib/records";
import { PreviewCard } from "./PreviewCard";
import "./list.css";

export interface PreviewListProps {
  entries: PreviewEntry[];
  /** Indices of the entries to show, in order (computed by the main screen). */
  visibleIndices: number[];
  /** Selected entry indices. */
  selection: number[];
  onSelect: (index: number, alt: boolean) => void;
  onOpen: (index: number) => void;
  /** An entry to scroll into view (a new object each time it is asked). */
  reveal?: { index: number } | null;
}

export const REVIEW_STRIP_TEXT = "Review suggested — low confidence match";

/** Block height before it is measured: a card of one name line, as most are. */
const ESTIMATED_BLOCK_HEIGHT = 88;

export function needsReview(confidence: number): boolean {
  return confidence > 0 && confidence < 60;
}

interface BlockProps {
  entry: PreviewEntry;
  index: number;
  selected: boolean;
  onSelect: (index: number, alt: boolean) => void;
}

const Block = memo(function Block({ entry, index, selected, onSelect }: BlockProps) {
  return (
    <>
      {needsReview(entry.preview.confidence) && <div className="pl-review">{REVIEW_STRIP_TEXT}</div>}
      <PreviewCard entry={entry} index={index} selected={selected} onSelect={onSelect} />
    </>
  );
});

/** A key per entry: its source path, made unique should a path appear twice. */
function entryKeys(entries: PreviewEntry[]): string[] {
  const seen = new Set<string>();
  return entries.map((entry) => {
    const path = entry.preview.source_path;
    let key = path;
    for (let n = 1; seen.has(key); n++) key = `${path}\u0000${n}`;
    seen.add(key);
    return key;
  });
}

export const PreviewList = memo(function PreviewList({
  entries,
  visibleIndices,
  selection,
  onSelect,
  onOpen,
  reveal,
}: PreviewListProps) {
  const scrollRef = useRef<HTMLDivElement>(null);
  const selected = useMemo(() => new Set(selection), [selection]);
  // Keys are worked out once per list; a search only picks among them.
  const keysOfEntries = useMemo(() => entryKeys(entries), [entries]);
  const getItemKey = useCallback(
    (position: number) => keysOfEntries[visibleIndices[position]] ?? position,
    [keysOfEntries, visibleIndices],
  );
  const estimateSize = useCallback(() => ESTIMATED_BLOCK_HEIGHT, []);

  const virtualizer = useVirtualizer({
    count: visibleIndices.length,
    getScrollElement: () => scrollRef.current,
    estimateSize,
    getItemKey,
    overscan: 6,
  });

  useEffect(() => {
    if (!reveal) return;
    const position = visibleIndices.indexOf(reveal.index);
    if (position >= 0) virtualizer.scrollToIndex(position, { align: "center" });
    // Only a new request scrolls, not a change of the list.
  }, [reveal]);

  // One handler for the whole list: the block under the pointer gives its
  // position among the visible indices.
  const onDoubleClick = useCallback(
    (event: MouseEvent<HTMLDivElement>) => {
      const block = (event.target as Element).closest<HTMLElement>("[data-index]");
      if (!block || !scrollRef.current?.contains(block)) return;
      const position = Number(block.dataset.index);
      const index = visibleIndices[position];
      if (index !== undefined) onOpen(index);
    },
    [visibleIndices, onOpen],
  );

  const items = virtualizer.getVirtualItems();
  return (
    <div className="pl-scroll" ref={scrollRef} onDoubleClick={onDoubleClick}>
      {visibleIndices.length === 0 ? (
        entries.length === 0 ? (
          <EmptyState
            icon={FileSearch}
            title="No files loaded"
            description="Use Browse Folder or Browse Files to get started."
          />
        ) : (
          <EmptyState
            icon={FileSearch}
            title="No entries match the current filter"
            description="Try adjusting the filter or search query."
          />
        )
      ) : (
        <div
          className="pl-canvas"
          role="listbox"
          aria-label="Preview"
          aria-multiselectable="true"
          style={{ height: virtualizer.getTotalSize() }}
        >
          {items.map((item) => {
            const index = visibleIndices[item.index];
            const entry = entries[index];
            return (
              <div
                key={item.key as string}
                className="pl-block"
                role="presentation"
                data-index={item.index}
                ref={virtualizer.measureElement}
                style={{ top: item.start }}
              >
                <Block entry={entry} index={index} selected={selected.has(index)} onSelect={onSelect} />
              </div>
            );
          })}
        </div>
      )}
    </div>
  );
});
