// Manual TMDB search for one file: the choice is stored as a correction and
// the entry's preview is built anew.
import { useEffect, useRef, useState, type KeyboardEvent } from "react";
import { errorText } from "../../lib/bridge";
import { previewWithLearnedFilters, saveCorrection, tmdbSearch } from "../../lib/commands";
import type { AppSettings, PreviewEntry, RenamePreview, TmdbSearchResult } from "../../lib/records";

export interface OverrideModalProps {
  entry: PreviewEntry;
  /** The entry's index in the main screen's list. */
  index: number;
  settings: AppSettings;
  /** Called after a successful apply; the main screen replaces the entry and closes the dialog. */
  onApply: (index: number, preview: RenamePreview, tmdbId: number) => void;
  onClose: () => void;
}

/** Everything from the last "." on removed. */
export function withoutExtension(name: string): string {
  const dot = name.lastIndexOf(".");
  return dot < 0 ? name : name.slice(0, dot);
}

/** The last path component (split at "/" and "\") without its extension. */
export function fileStemOf(path: string): string {
  const parts = path.split(/[/\\]/);
  return withoutExtension(parts[parts.length - 1] ?? "");
}

export function initialQuery(preview: RenamePreview): string {
  return preview.clean_query || withoutExtension(preview.original_name);
}

export function OverrideModal({ entry, index, settings, onApply, onClose }: OverrideModalProps) {
  const { preview } = entry;
  const [query, setQuery] = useState(() => initialQuery(preview));
  const [year, setYear] = useState(() => preview.detected_year ?? "");
  const [results, setResults] = useState<TmdbSearchResult[]>([]);
  const [chosen, setChosen] = useState<number | undefined>(undefined);
  const [searching, setSearching] = useState(false);
  const [applying, setApplying] = useState(false);
  const [error, setError] = useState<string | undefined>(undefined);
  const queryRef = useRef<HTMLInputElement>(null);

  useEffect(() => {
    queryRef.current?.focus();
  }, []);

  const search = async () => {
    const q = query.trim();
    if (!q) return;
    setSearching(true);
    setError(undefined);
    try {
      const found = await tmdbSearch(q, year.trim() || undefined);
      setResults(found);
      setChosen(found.length > 0 ? found[0].id : undefined);
    } catch (e) {
      setError(errorText(e));
    } finally {
      setSearching(false);
    }
  };

  const apply = async () => {
    if (chosen === undefined) return;
    const tmdbId = chosen;
    setApplying(true);
    setError(undefined);
    let previews: RenamePreview[];
    try {
      previews = await previewWithLearnedFilters([preview.source_path], settings);
    } catch (e) {
      setError(errorText(e));
      setApplying(false);
      return;
    }
    saveCorrection(fileStemOf(preview.source_path), tmdbId).catch(() => undefined);
    onApply(index, previews[0] ?? preview, tmdbId);
  };

  const onQueryKey = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === "Enter") {
      event.preventDefault();
      void search();
    }
  };

  return (
    <div role="dialog" aria-label={`TMDB Override — ${preview.original_name}`}>
      <h2>TMDB Override — {preview.original_name}</h2>
      <div className="ovr-query-row">
        <input
          ref={queryRef}
          value={query}
          placeholder="Movie title..."
          onChange={(e) => setQuery(e.target.value)}
          onKeyDown={onQueryKey}
        />
        <input value={year} placeholder="Year" onChange={(e) => setYear(e.target.value)} />
        <button type="button" disabled={searching} onClick={() => void search()}>
          {searching ? "..." : "Search"}
        </button>
      </div>
      {error !== undefined && <p className="ovr-error">{error}</p>}
      {results.length > 0 ? (
        <div className="ovr-results">
          {results.map((r) => (
            <button
              type="button"
              key={r.id}
              className={r.id === chosen ? "ovr-result ovr-result--chosen" : "ovr-result"}
              aria-pressed={r.id === chosen}
              onClick={() => setChosen(r.id)}
            >
              <span>{`${r.title} (${r.year})`}</span>
              <span>{`★ ${r.rating.toFixed(1)}`}</span>
            </button>
          ))}
        </div>
      ) : (
        !searching && <p className="ovr-hint">Search to find a match.</p>
      )}
      <div>
        <button type="button" onClick={onClose}>
          Cancel
        </button>
        <button type="button" disabled={applying || chosen === undefined} onClick={() => void apply()}>
          {applying ? "Applying..." : "Apply Override"}
        </button>
      </div>
    </div>
  );
}
