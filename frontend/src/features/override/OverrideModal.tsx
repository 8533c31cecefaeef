// Manual TMDB search for one file: the choice is stored as a correction and
// the entry's preview is built anew.
import { useEffect, useRef, useState, type KeyboardEvent } from "react";
import { Button, FileName, Input, Modal } from "../../components";
import { errorText } from "../../lib/bridge";
import { previewWithLearnedFilters, saveCorrection, tmdbSearch } from "../../lib/commands";
import type { AppSettings, PreviewEntry, RenamePreview, TmdbSearchResult } from "../../lib/records";
import "./OverrideModal.css";

export interface OverrideModalProps {
  entry: PreviewEntry;
  /** Whether the main screen's list still holds the entry's file; Apply waits while it does not. */
  listed?: boolean;
  settings: AppSettings;
  /**
   * Called after a successful preview with the entry's source path; the main screen replaces the entry of
   * that path and closes the dialog. False when its list no longer holds that file.
   */
  onApply: (sourcePath: string, preview: RenamePreview, tmdbId: number) => boolean;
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

export function OverrideModal({ entry, listed = true, settings, onApply, onClose }: OverrideModalProps) {
  const { preview } = entry;
  const [query, setQuery] = useState(() => initialQuery(preview));
  const [year, setYear] = useState(() => preview.detected_year ?? "");
  const [results, setResults] = useState<TmdbSearchResult[]>([]);
  const [chosen, setChosen] = useState<number | undefined>(undefined);
  const [searching, setSearching] = useState(false);
  const [applying, setApplying] = useState(false);
  const [error, setError] = useState<string | undefined>(undefined);
  const queryRef = useRef<HTMLInputElement>(null);

  // An apply still running when the dialog goes away (Cancel, Escape) must not
  // store a correction or replace an entry.
  const open = useRef(true);
  useEffect(() => {
    open.current = true;
    queryRef.current?.focus();
    return () => {
      open.current = false;
    };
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
      if (!open.current) return;
      setError(errorText(e));
      setApplying(false);
      return;
    }
    if (!open.current) return;
    // The list may have been replaced meanwhile: a correction only for a file still there.
    if (onApply(preview.source_path, previews[0] ?? preview, tmdbId)) {
      saveCorrection(fileStemOf(preview.source_path), tmdbId).catch(() => undefined);
    } else {
      setApplying(false);
    }
  };

  const onQueryKey = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === "Enter") {
      event.preventDefault();
      void search();
    }
  };

  const footer = (
    <>
      <Button variant="ghost" onClick={onClose}>
        Cancel
      </Button>
      <Button variant="primary" disabled={applying || chosen === undefined || !listed} onClick={() => void apply()}>
        {applying ? "Applying..." : "Apply Override"}
      </Button>
    </>
  );

  return (
    <Modal
      open
      onClose={onClose}
      title={
        <>
          {"TMDB Override — "}
          <FileName name={preview.original_name} />
        </>
      }
      width="520px"
      footer={footer}
    >
      <div className="zvn-ovr">
        <div className="zvn-ovr__row">
          <Input
            ref={queryRef}
            className="zvn-ovr__query"
            value={query}
            placeholder="Movie title..."
            aria-label="Movie title"
            onChange={(e) => setQuery(e.target.value)}
            onKeyDown={onQueryKey}
          />
          <Input
            className="zvn-ovr__year"
            value={year}
            placeholder="Year"
            aria-label="Year"
            onChange={(e) => setYear(e.target.value)}
          />
          <Button variant="secondary" disabled={searching} onClick={() => void search()}>
            {searching ? "..." : "Search"}
          </Button>
        </div>
        {error !== undefined && <p className="zvn-ovr__error">{error}</p>}
        {!listed && <p className="zvn-ovr__gone">This file is no longer in the list.</p>}
        {results.length > 0 ? (
          <div className="zvn-ovr__results" role="listbox" aria-label="Search results">
            {results.map((r, i) => (
              <button
                type="button"
                role="option"
                key={`${i}:${r.id}`}
                aria-selected={r.id === chosen}
                className={r.id === chosen ? "zvn-ovr__result zvn-ovr__result--chosen" : "zvn-ovr__result"}
                onClick={() => setChosen(r.id)}
              >
                <FileName className="zvn-ovr__title" name={`${r.title} (${r.year})`} />
                <span className="zvn-ovr__rating">{`★ ${r.rating.toFixed(1)}`}</span>
              </button>
            ))}
          </div>
        ) : (
          !searching && <p className="zvn-ovr__hint">Search to find a match.</p>
        )}
      </div>
    </Modal>
  );
}
