// Records exchanged with the back end (snake_case, as they arrive) and the
// records the page keeps in memory.

export type ServerType = "plex" | "jellyfin" | "emby" | "kodi";

export interface MediaServerConfig {
  server_type: ServerType;
  url: string;
  token: string;
}

export interface AppSettings {
  tmdb_api_key: string;
  tmdb_image_limit: number;
  naming_pattern: string;
  generate_nfo: boolean;
  media_server: MediaServerConfig | null;
  color_mode: string;
  crash_diagnostics_enabled: boolean;
}

export interface VideoFile {
  path: string;
  filename: string;
  stem: string;
  ext: string;
  size_bytes: number;
}

export interface NfoMeta {
  title: string;
  year: string;
  plot: string;
  rating: number;
  runtime: number;
  genres: string[];
  director: string;
  cast: string[];
  tmdb_id: number;
  poster_url: string | null;
}

export interface RenamePreview {
  source_path: string;
  original_name: string;
  suggested_name: string;
  clean_query: string;
  detected_year: string | null;
  tmdb_id: number | null;
  confidence: number;
  nfo_meta: NfoMeta | null;
}

export interface RenameJob {
  source_path: string;
  target_name: string;
  nfo_meta: NfoMeta | null;
}

export interface RenameResult {
  source_path: string;
  success: boolean;
  error: string | null;
  new_path: string | null;
  nfo_written: boolean;
}

export interface TmdbSearchResult {
  id: number;
  title: string;
  year: string;
  rating: number;
}

export interface TmdbImages {
  posters: string[];
  backdrops: string[];
}

export type HealthIssueKind = "missing_nfo" | "edition_tag" | "suspected_duplicate";

export interface HealthIssue {
  kind: HealthIssueKind;
  path: string;
  detail: string;
}

export interface CollectionHealth {
  total_files: number;
  issues: HealthIssue[];
}

export interface PatternEntry {
  count: number;
  active: boolean;
  protected: boolean;
  pending: boolean;
}

/** all_patterns: each learned word with its state. */
export type PatternMap = Record<string, PatternEntry>;

// ---- page records ----

/** "found": the entry proposes a new name; "not_found": the names are equal. */
export type EntryStatus = "found" | "not_found" | "skipped";

export type EntryFilter = "all" | EntryStatus;

export interface PreviewEntry {
  preview: RenamePreview;
  status: EntryStatus;
  tmdbId?: number;
}

export type BusyState = "idle" | "scanning" | "previewing" | "cleaning" | "renaming" | "undoing";

export interface SessionStats {
  processed: number;
  renamed: number;
  skipped: number;
  errors: number;
  cleaned: number;
}

export interface LogLine {
  time: string;
  message: string;
}

export type ColorMode = "dark" | "light" | "system";

export const DEFAULT_NAMING_PATTERN = "{title} ({year})";

export function newSessionStats(): SessionStats {
  return { processed: 0, renamed: 0, skipped: 0, errors: 0, cleaned: 0 };
}
