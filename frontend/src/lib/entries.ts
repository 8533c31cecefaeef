// Pure helpers over the preview list.
import type { EntryFilter, PreviewEntry, RenameJob, RenamePreview } from "./records";

/** Status tells whether the name would change, not whether TMDB knew the film. */
export function toPreviewEntries(previews: RenamePreview[]): PreviewEntry[] {
  return previews.map((preview) => {
    const entry: PreviewEntry = {
      preview,
      status: preview.suggested_name === preview.original_name ? "not_found" : "found",
    };
    if (preview.tmdb_id !== null && preview.tmdb_id !== undefined) entry.tmdbId = preview.tmdb_id;
    return entry;
  });
}

/** Ascending indices of the entries that pass the filter and the search text. */
export function filterEntryIndices(entries: PreviewEntry[], filter: EntryFilter, search: string): number[] {
  const needle = search.trim().toLowerCase();
  const out: number[] = [];
  entries.forEach((entry, index) => {
    if (filter !== "all" && entry.status !== filter) return;
    if (
      needle &&
      !entry.preview.original_name.toLowerCase().includes(needle) &&
      !entry.preview.suggested_name.toLowerCase().includes(needle)
    ) {
      return;
    }
    out.push(index);
  });
  return out;
}

/** One job per "found" entry whose name would change, in the given order. */
export function buildRenameJobs(entries: PreviewEntry[]): RenameJob[] {
  const jobs: RenameJob[] = [];
  for (const { preview, status } of entries) {
    if (status !== "found" || preview.suggested_name === preview.original_name) continue;
    jobs.push({
      source_path: preview.source_path,
      target_name: preview.suggested_name,
      nfo_meta: preview.nfo_meta ?? null,
    });
  }
  return jobs;
}

export function hasRenameJobs(entries: PreviewEntry[]): boolean {
  return buildRenameJobs(entries).length > 0;
}

/** The current local time of day in the user's locale format. */
export function logTimestamp(now: Date = new Date()): string {
  return now.toLocaleTimeString();
}
