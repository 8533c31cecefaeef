// One wrapper per call of the page: the only module that spells command
// names and argument keys. Each resolves with the command's answer and
// rejects with the error converted to text.
import { invoke } from "./bridge";
import {
  DEFAULT_NAMING_PATTERN,
  type AppSettings,
  type CollectionHealth,
  type PatternMap,
  type RenameJob,
  type RenamePreview,
  type RenameResult,
  type TmdbImages,
  type TmdbSearchResult,
  type VideoFile,
} from "./records";

// ---- commands of the back end ----

export function captureException(message: string, context?: string): Promise<void> {
  return invoke("capture_exception", { message, context });
}

export function updateCrashDiagnostics(settings: AppSettings): Promise<void> {
  return invoke("update_crash_diagnostics", { settings });
}

export function scanHealth(path: string): Promise<CollectionHealth> {
  return invoke("scan_health", { path });
}

export function getActiveFilters(): Promise<string[]> {
  return invoke("get_active_filters");
}

export function allPatterns(): Promise<PatternMap> {
  return invoke("all_patterns");
}

export function confirmPromotion(word: string): Promise<void> {
  return invoke("confirm_promotion", { word });
}

export function rejectPromotion(word: string): Promise<void> {
  return invoke("reject_promotion", { word });
}

export function addProtected(word: string): Promise<boolean> {
  return invoke("add_protected", { word });
}

export function removeProtected(word: string): Promise<void> {
  return invoke("remove_protected", { word });
}

export function addManual(word: string): Promise<boolean> {
  return invoke("add_manual", { word });
}

export function removeFilter(word: string): Promise<void> {
  return invoke("remove_filter", { word });
}

export function renameFiles(jobs: RenameJob[]): Promise<RenameResult[]> {
  return invoke("rename_files", { jobs });
}

export function saveCorrection(rawStem: string, tmdbId: number): Promise<void> {
  return invoke("save_correction", { rawStem, tmdbId });
}

export function scanFolder(path: string): Promise<VideoFile[]> {
  return invoke("scan_folder", { path });
}

export function previewRenames(paths: string[], learnedFilters: string[], pattern: string): Promise<RenamePreview[]> {
  return invoke("preview_renames", { paths, learnedFilters, pattern });
}

export function previewRenamesTmdb(
  paths: string[],
  learnedFilters: string[],
  pattern: string,
  tmdbApiKey: string,
): Promise<RenamePreview[]> {
  return invoke("preview_renames_tmdb", { paths, learnedFilters, pattern, tmdbApiKey });
}

/** Not a native command: the shell rejects it with "Command set_default_folder not found". */
export function setDefaultFolder(path: string): Promise<void> {
  return invoke("set_default_folder", { path });
}

/** Not a native command: the shell rejects it. */
export function getDefaultFolder(): Promise<string | null> {
  return invoke("get_default_folder");
}

/** Not a native command: the shell rejects it. */
export function undoLast(): Promise<void> {
  return invoke("undo_last");
}

/** Not a native command: the shell rejects it. Would answer the number of files removed. */
export function cleanFolders(path: string): Promise<number> {
  return invoke("clean_folders", { path });
}

export function getSettings(): Promise<AppSettings> {
  return invoke("get_settings");
}

export function saveSettings(settings: AppSettings): Promise<void> {
  return invoke("save_settings", { settings });
}

export function refreshMediaServer(): Promise<void> {
  return invoke("refresh_media_server");
}

/** The year is sent only when it is not empty. */
export function tmdbSearch(query: string, year?: string): Promise<TmdbSearchResult[]> {
  return invoke("tmdb_search", year ? { query, year } : { query });
}

export function tmdbImages(movieId: number): Promise<TmdbImages> {
  return invoke("tmdb_images", { movieId });
}

// ---- plugin operations of the shell ----

export interface DialogOptions {
  directory: boolean;
  multiple: boolean;
}

/** A path text, a list of path texts (files), or null when cancelled. */
export type DialogAnswer = string | string[] | null;

export function openDialog(options: DialogOptions): Promise<DialogAnswer> {
  return invoke("plugin:dialog|open", { options: { directory: options.directory, multiple: options.multiple } });
}

/** One folder: its path, or null when cancelled. */
export function pickFolder(): Promise<DialogAnswer> {
  return openDialog({ directory: true, multiple: false });
}

/** Any files: a path, a list of paths, or null when cancelled. */
export function pickFiles(): Promise<DialogAnswer> {
  return openDialog({ directory: false, multiple: true });
}

export function openUrl(url: string): Promise<void> {
  return invoke("plugin:opener|open_url", { url });
}

// ---- the preview every caller uses ----

/** The naming pattern in use: the settings' one, or the default when empty. */
export function namingPatternOf(settings: Pick<AppSettings, "naming_pattern">): string {
  return settings.naming_pattern || DEFAULT_NAMING_PATTERN;
}

/** preview_renames_tmdb with the trimmed key when there is one, else preview_renames. */
export function previewFor(
  paths: string[],
  learnedFilters: string[],
  settings: Pick<AppSettings, "tmdb_api_key" | "naming_pattern">,
): Promise<RenamePreview[]> {
  const key = settings.tmdb_api_key.trim();
  const pattern = namingPatternOf(settings);
  return key
    ? previewRenamesTmdb(paths, learnedFilters, pattern, key)
    : previewRenames(paths, learnedFilters, pattern);
}

/** The learned words, fetched anew (an empty list when that fails), then the preview. */
export async function previewWithLearnedFilters(
  paths: string[],
  settings: Pick<AppSettings, "tmdb_api_key" | "naming_pattern">,
): Promise<RenamePreview[]> {
  const learned = await getActiveFilters().catch((): string[] => []);
  return previewFor(paths, learned, settings);
}
