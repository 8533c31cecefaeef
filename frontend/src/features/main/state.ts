// The main screen's working state, kept in a small store outside React so
// that flows read the current values at every step and tests run them
// without a window.
import { filterEntryIndices, hasRenameJobs } from "../../lib/entries";
import {
  DEFAULT_NAMING_PATTERN,
  newSessionStats,
  type AppSettings,
  type BusyState,
  type EntryFilter,
  type LogLine,
  type PreviewEntry,
  type RenameJob,
  type SessionStats,
} from "../../lib/records";

export interface MainState {
  entries: PreviewEntry[];
  filter: EntryFilter;
  search: string;
  dryRun: boolean;
  /** Entry indices in the order they were selected. */
  selection: number[];
  busy: BusyState;
  status: string;
  /** Percent; 0 hides the bar. */
  progress: number;
  error: string | null;
  settings: AppSettings;
  folder: string | null;
  stats: SessionStats;
  log: LogLine[];
  undoAvailable: boolean;
  nfoVisible: boolean;
  settingsOpen: boolean;
  statsOpen: boolean;
  logOpen: boolean;
  healthOpen: boolean;
  /** The entry the override dialog was opened for, as it was then; null while closed. */
  overrideEntry: PreviewEntry | null;
  /** The jobs the dry-run summary shows; null while closed. */
  dryRunJobs: RenameJob[] | null;
  /** An entry the list should scroll into view; a new object each time. */
  reveal: { index: number } | null;
}

export function defaultSettings(): AppSettings {
  return {
    tmdb_api_key: "",
    tmdb_image_limit: 40,
    naming_pattern: DEFAULT_NAMING_PATTERN,
    generate_nfo: false,
    media_server: null,
    color_mode: "dark",
    crash_diagnostics_enabled: false,
  };
}

export function initialMainState(): MainState {
  return {
    entries: [],
    filter: "all",
    search: "",
    dryRun: false,
    selection: [],
    busy: "idle",
    status: "Ready",
    progress: 0,
    error: null,
    settings: defaultSettings(),
    folder: null,
    stats: newSessionStats(),
    log: [],
    undoAvailable: false,
    nfoVisible: false,
    settingsOpen: false,
    statsOpen: false,
    logOpen: false,
    healthOpen: false,
    overrideEntry: null,
    dryRunJobs: null,
    reveal: null,
  };
}

export type StateUpdate = Partial<MainState> | ((state: MainState) => Partial<MainState>);

export interface MainStore {
  get(): MainState;
  set(update: StateUpdate): void;
  subscribe(listener: () => void): () => void;
}

export function createMainStore(initial: Partial<MainState> = {}): MainStore {
  let state: MainState = { ...initialMainState(), ...initial };
  const listeners = new Set<() => void>();
  return {
    get: () => state,
    set(update) {
      const patch = typeof update === "function" ? update(state) : update;
      let changed = false;
      for (const key of Object.keys(patch) as (keyof MainState)[]) {
        if (!Object.is(patch[key], state[key])) {
          changed = true;
          break;
        }
      }
      if (!changed) return;
      state = { ...state, ...patch };
      for (const listener of listeners) listener();
    },
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
  };
}

// ---- derived values ----

export function isBusy(state: MainState): boolean {
  return state.busy !== "idle";
}

export function hasTmdbKey(settings: AppSettings): boolean {
  return settings.tmdb_api_key.trim() !== "";
}

export function visibleIndices(state: Pick<MainState, "entries" | "filter" | "search">): number[] {
  return filterEntryIndices(state.entries, state.filter, state.search);
}

/** Lower-cased names of each entry, worked out once per list for the search. */
export interface SearchableNames {
  entries: PreviewEntry[];
  original: string[];
  suggested: string[];
}

export function searchableNames(entries: PreviewEntry[]): SearchableNames {
  return {
    entries,
    original: entries.map((e) => e.preview.original_name.toLowerCase()),
    suggested: entries.map((e) => e.preview.suggested_name.toLowerCase()),
  };
}

/** The same indices as filterEntryIndices, without lower-casing every name at each keystroke. */
export function visibleIndicesOf(names: SearchableNames, filter: EntryFilter, search: string): number[] {
  const needle = search.trim().toLowerCase();
  const out: number[] = [];
  const { entries, original, suggested } = names;
  for (let i = 0; i < entries.length; i++) {
    if (filter !== "all" && entries[i].status !== filter) continue;
    if (needle && !original[i].includes(needle) && !suggested[i].includes(needle)) continue;
    out.push(i);
  }
  return out;
}

/** The entry selected last, or undefined. */
export function activeEntry(state: Pick<MainState, "entries" | "selection">): PreviewEntry | undefined {
  const last = state.selection[state.selection.length - 1];
  return last === undefined ? undefined : state.entries[last];
}

/** Entries at the selection's indices, in selection order; stale indices are skipped. */
export function selectedEntries(state: Pick<MainState, "entries" | "selection">): PreviewEntry[] {
  const out: PreviewEntry[] = [];
  for (const index of state.selection) {
    const entry = state.entries[index];
    if (entry) out.push(entry);
  }
  return out;
}

export function canRename(state: Pick<MainState, "entries" | "selection">): boolean {
  return hasRenameJobs(selectedEntries(state));
}

/** "s" unless the count is 1. */
export function plural(count: number): string {
  return count === 1 ? "" : "s";
}
