// The main screen's flows: plain async functions over the command wrappers
// and the screen's store.
import {
  cleanFolders,
  getDefaultFolder,
  getSettings,
  pickFiles,
  pickFolder,
  previewWithLearnedFilters,
  refreshMediaServer,
  renameFiles,
  scanFolder,
  setDefaultFolder,
  undoLast,
} from "../../lib/commands";
import { errorText } from "../../lib/bridge";
import { buildRenameJobs, logTimestamp, toPreviewEntries } from "../../lib/entries";
import type { AppSettings, BusyState, ColorMode, PreviewEntry, RenamePreview, RenameResult } from "../../lib/records";
import {
  canRename,
  hasTmdbKey,
  isBusy,
  plural,
  selectedEntries,
  visibleIndices,
  type MainState,
  type MainStore,
  type StateUpdate,
} from "./state";

export const PROGRESS_RESET_MS = 800;

/** User-timing mark set when a preview answer arrives (read by the list benchmark). */
export const PREVIEW_ANSWER_MARK = "zvn-preview-answer";

function markPreviewAnswer(): void {
  if (typeof performance.mark !== "function") return;
  performance.clearMarks(PREVIEW_ANSWER_MARK);
  performance.mark(PREVIEW_ANSWER_MARK);
}

export interface FlowHooks {
  /** The root takes the saved record's color_mode. */
  onSettingsSaved?: (settings: AppSettings) => void;
  onColorPreview?: (mode: ColorMode) => void;
}

/** One run of a flow that sets the busy state. */
export interface FlowRun {
  readonly id: number;
}

export interface ScanOptions {
  /** Leaves the error shown (the rescan after a failed clean). */
  keepError?: boolean;
}

/** What a scan or file pick works on, so that it can run again with other settings. */
export type ListRequest =
  | { kind: "folder"; path: string; options: ScanOptions }
  | { kind: "files"; paths: string[] };

/** What a flow works with: the store, the root's callbacks, and the progress timer. */
export class FlowContext {
  private progressTimer: ReturnType<typeof setTimeout> | undefined;
  private runs = 0;
  /** Runs that have neither ended nor been overtaken. */
  private readonly live = new Set<number>();
  /** The run the busy state belongs to: the one started last. */
  private busyRun = 0;
  /** The scan or file pick started last; the answers of earlier ones are dropped. */
  private listRun = 0;
  private listRequest: ListRequest | null = null;
  /** A run that ended while another still ran wants the bar back to 0 at the end. */
  private progressResetDue = false;
  readonly store: MainStore;
  hooks: FlowHooks;

  constructor(store: MainStore, hooks: FlowHooks = {}) {
    this.store = store;
    this.hooks = hooks;
  }

  get state() {
    return this.store.get();
  }

  set(update: StateUpdate): void {
    this.store.set(update);
  }

  /** Starts a run that takes the busy state; a scan or file pick (`list`) also overtakes earlier ones. */
  begin(update: Partial<MainState> & { busy: BusyState }, list?: ListRequest): FlowRun {
    const run = { id: ++this.runs };
    this.busyRun = run.id;
    if (list) {
      this.live.delete(this.listRun);
      this.listRun = run.id;
      this.listRequest = list;
    }
    this.live.add(run.id);
    this.set(update);
    return run;
  }

  holdsBusy(run: FlowRun): boolean {
    return this.busyRun === run.id;
  }

  /** False once a later scan or file pick has started. */
  holdsList(run: FlowRun): boolean {
    return this.listRun === run.id;
  }

  /** The scan or file pick still waiting for its answers, if any. */
  listInFlight(): ListRequest | null {
    return this.live.has(this.listRun) ? this.listRequest : null;
  }

  /** Sets the update; its busy value only while the run still holds the busy state. */
  setFor(run: FlowRun, update: Partial<MainState>): void {
    if ("busy" in update && !this.holdsBusy(run)) {
      const { busy: _busy, ...rest } = update;
      this.set(rest);
    } else {
      this.set(update);
    }
  }

  /**
   * The end of a run, with its last update: idle, and the bar back to 0 later, when it holds the busy
   * state or no other run is left. An overtaken run changes nothing.
   */
  end(run: FlowRun, progressBack: boolean, update: Partial<MainState> = {}): void {
    if (!this.live.delete(run.id)) return;
    if (progressBack) this.progressResetDue = true;
    if (!this.holdsBusy(run) && this.live.size > 0) {
      this.set(update);
      return;
    }
    this.set({ ...update, busy: "idle" });
    if (this.progressResetDue) {
      this.progressResetDue = false;
      this.progressBackLater();
    }
  }

  /** A new value cancels a pending return to 0, so a flow started within the delay keeps its bar. */
  progress(value: number): void {
    this.cancelProgressReset();
    this.set({ progress: value });
  }

  progressBackLater(): void {
    this.cancelProgressReset();
    this.progressTimer = setTimeout(() => {
      this.progressTimer = undefined;
      this.set({ progress: 0 });
    }, PROGRESS_RESET_MS);
  }

  cancelProgressReset(): void {
    if (this.progressTimer !== undefined) clearTimeout(this.progressTimer);
    this.progressTimer = undefined;
  }

  log(message: string): void {
    const line = { time: logTimestamp(), message };
    this.set((s) => ({ log: [...s.log, line] }));
  }

  dispose(): void {
    this.cancelProgressReset();
  }
}

/** Settings and default folder at first show; rejections leave the initial values. */
export async function startFlow(ctx: FlowContext): Promise<void> {
  await Promise.all([
    getSettings().then(
      (settings) => ctx.set({ settings }),
      () => undefined,
    ),
    getDefaultFolder().then(
      (folder) => {
        if (typeof folder === "string" && folder !== "") ctx.set({ folder });
      },
      () => undefined,
    ),
  ]);
}

function entriesAndSelection(previews: RenamePreview[]): { entries: PreviewEntry[]; selection: number[] } {
  const entries = toPreviewEntries(previews);
  return { entries, selection: entries.length > 0 ? [0] : [] };
}

/** An answer that a later scan or file pick overtook is dropped whole. */
export async function scanFlow(
  ctx: FlowContext,
  path: string,
  settings: AppSettings,
  options: ScanOptions = {},
): Promise<void> {
  const run = ctx.begin(
    { ...(options.keepError ? {} : { error: null }), busy: "scanning", status: "Scanning folder…" },
    { kind: "folder", path, options },
  );
  ctx.progress(10);
  try {
    const files = await scanFolder(path);
    if (!ctx.holdsList(run)) return;
    if (files.length === 0) {
      ctx.end(run, false, { entries: [], selection: [], status: "No video files found." });
      ctx.progress(0);
      return;
    }
    ctx.setFor(run, {
      busy: "previewing",
      status: hasTmdbKey(settings) ? "Looking up titles on TMDB…" : "Building previews…",
    });
    ctx.progress(40);
    const previews = await previewWithLearnedFilters(
      files.map((f) => f.path),
      settings,
    );
    if (!ctx.holdsList(run)) return;
    markPreviewAnswer();
    const next = entriesAndSelection(previews);
    let matched = 0;
    let unmatched = 0;
    for (const entry of next.entries) {
      if (entry.status === "found") matched++;
      else if (entry.status === "not_found") unmatched++;
    }
    const count = files.length;
    ctx.set({
      ...next,
      status: `Ready — ${count} file${plural(count)} found · ${matched} matched · ${unmatched} unmatched`,
    });
    ctx.progress(100);
    ctx.log(`Scanned ${path}: ${count} files, ${matched} matched`);
  } catch (error) {
    if (!ctx.holdsList(run)) return;
    ctx.set({ error: errorText(error), status: "Error during scan." });
  }
  ctx.end(run, true);
}

/** Runs a flow step that calls the dialog; its rejection shows in the status line. */
async function pick(ctx: FlowContext, open: () => Promise<unknown>): Promise<unknown> {
  try {
    return await open();
  } catch (error) {
    ctx.set({ error: errorText(error) });
    return null;
  }
}

export async function browseFolderFlow(ctx: FlowContext): Promise<void> {
  const answer = await pick(ctx, pickFolder);
  if (typeof answer !== "string" || answer === "") return;
  ctx.set({ folder: answer });
  await scanFlow(ctx, answer, ctx.state.settings);
}

/** Everything before the last "/" or "\", or "/" when nothing is left. */
export function parentFolder(path: string): string {
  const cut = Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\"));
  const parent = cut > 0 ? path.slice(0, cut) : "";
  return parent === "" ? "/" : parent;
}

export async function browseFilesFlow(ctx: FlowContext): Promise<void> {
  const answer = await pick(ctx, pickFiles);
  const paths = (typeof answer === "string" ? [answer] : Array.isArray(answer) ? answer : []).filter(
    (p): p is string => typeof p === "string" && p !== "",
  );
  if (paths.length === 0) return;
  await previewFilesFlow(ctx, paths, ctx.state.settings);
}

/** The previews of exactly these files; an answer that a later scan or file pick overtook is dropped. */
export async function previewFilesFlow(ctx: FlowContext, paths: string[], settings: AppSettings): Promise<void> {
  const run = ctx.begin(
    { folder: parentFolder(paths[0]), error: null, busy: "previewing", status: "Building previews…" },
    { kind: "files", paths },
  );
  ctx.progress(30);
  try {
    const previews = await previewWithLearnedFilters(paths, settings);
    if (!ctx.holdsList(run)) return;
    markPreviewAnswer();
    const count = paths.length;
    ctx.set({ ...entriesAndSelection(previews), status: `Ready — ${count} file${plural(count)} selected` });
    ctx.progress(100);
  } catch (error) {
    if (!ctx.holdsList(run)) return;
    ctx.set({ error: errorText(error) });
  }
  ctx.end(run, true);
}

export async function setDefaultFlow(ctx: FlowContext): Promise<void> {
  const answer = await pick(ctx, pickFolder);
  if (typeof answer !== "string" || answer === "") return;
  await setDefaultFolder(answer).catch(() => undefined);
  ctx.set({ folder: answer });
  ctx.log(`Default folder set: ${answer}`);
  await scanFlow(ctx, answer, ctx.state.settings);
}

/** Whether clean_folders resolved; its rejection text when it did not. */
export type CleanOutcome = { cleaned: true } | { cleaned: false; error?: string };

export async function cleanFlow(ctx: FlowContext): Promise<CleanOutcome> {
  const folder = ctx.state.folder;
  if (folder === null) return { cleaned: false };
  const run = ctx.begin({ busy: "cleaning", status: "Cleaning folders…" });
  let outcome: CleanOutcome;
  try {
    const count = await cleanFolders(folder);
    if (typeof count === "number") {
      const text = `Cleaned ${count} junk file${plural(count)}`;
      ctx.set((s) => ({ status: text, stats: { ...s.stats, cleaned: s.stats.cleaned + count } }));
      ctx.log(text);
    }
    outcome = { cleaned: true };
  } catch (error) {
    const text = errorText(error);
    ctx.set({ error: text });
    outcome = { cleaned: false, error: text };
  }
  ctx.end(run, false);
  return outcome;
}

function capitalised(text: string): string {
  return text.charAt(0).toUpperCase() + text.slice(1);
}

export async function renameFlow(ctx: FlowContext, withClean = false): Promise<void> {
  const start = ctx.state;
  if (start.selection.length === 0) return;
  const jobs = buildRenameJobs(selectedEntries(start));
  if (jobs.length === 0) {
    ctx.set({ status: "Nothing to rename." });
    return;
  }
  if (start.dryRun) {
    ctx.set({ dryRunJobs: jobs });
    return;
  }
  const status = `Renaming ${jobs.length} file${plural(jobs.length)}…`;
  const run = ctx.begin({ busy: "renaming", status, error: null });
  ctx.progress(20);
  let results: RenameResult[] | undefined;
  try {
    results = await renameFiles(jobs);
  } catch (error) {
    const text = errorText(error);
    ctx.set({ error: text });
    ctx.log(`Error: ${text}`);
  }
  if (results) {
    const renamed = results.filter((r) => r.success).length;
    const failed = results.length - renamed;
    let done = `Done — ${renamed} renamed`;
    if (failed > 0) done += `, ${failed} failed`;
    // With a clean to follow, the done line waits for its outcome.
    const cleans = withClean && ctx.state.folder !== null;
    const processed = results.length;
    ctx.set((s) => ({
      status: done,
      undoAvailable: renamed > 0,
      stats: {
        ...s.stats,
        processed: s.stats.processed + processed,
        renamed: s.stats.renamed + renamed,
        errors: s.stats.errors + failed,
      },
    }));
    if (!cleans) ctx.log(done);
    ctx.progress(100);

    const server = ctx.state.settings.media_server;
    if (renamed > 0 && server) {
      const name = capitalised(String(server.server_type));
      ctx.set({ status: `Refreshing ${name} library…` });
      try {
        await refreshMediaServer();
        ctx.set({ status: `${done} · ${name} library updated` });
      } catch {
        ctx.set({ status: `${done} · ${name} refresh failed` });
      }
    }
    let cleanError: string | undefined;
    if (cleans) {
      const outcome = await cleanFlow(ctx);
      if (outcome.cleaned) {
        done += " (+ cleaned)";
        ctx.set({ status: done });
      }
      ctx.log(done);
      if (!outcome.cleaned && outcome.error !== undefined) {
        cleanError = outcome.error;
        ctx.log(`Error: ${cleanError}`);
      }
    }
    const folder = ctx.state.folder;
    if (folder !== null) await scanFlow(ctx, folder, ctx.state.settings, { keepError: cleanError !== undefined });
  }
  ctx.end(run, true);
}

/** The rename buttons act as disabled while busy or with nothing to rename, even before that is drawn. */
export function renameFromButton(ctx: FlowContext, withClean: boolean): void {
  if (isBusy(ctx.state) || !canRename(ctx.state)) return;
  void renameFlow(ctx, withClean);
}

export async function undoFlow(ctx: FlowContext): Promise<void> {
  if (!ctx.state.undoAvailable) return;
  const run = ctx.begin({ busy: "undoing", status: "Undoing last rename…" });
  try {
    await undoLast();
    ctx.set({ undoAvailable: false, status: "Undo complete." });
    ctx.log("Undo completed");
    const folder = ctx.state.folder;
    if (folder !== null) await scanFlow(ctx, folder, ctx.state.settings);
  } catch (error) {
    ctx.set({ error: errorText(error) });
  }
  ctx.end(run, false);
}

export function clearFlow(ctx: FlowContext): void {
  ctx.cancelProgressReset();
  ctx.set({ entries: [], selection: [], error: null, status: "Ready", progress: 0 });
}

export function selectAllFlow(ctx: FlowContext): void {
  ctx.set((s) => ({ selection: visibleIndices(s) }));
}

export function clearSelectionFlow(ctx: FlowContext): void {
  ctx.set({ selection: [] });
}

/** Without Alt the entry alone; with Alt toggled, appended at the end when added. */
export function selectFlow(ctx: FlowContext, index: number, alt: boolean): void {
  ctx.set((s) => {
    if (!alt) return { selection: [index] };
    return s.selection.includes(index)
      ? { selection: s.selection.filter((i) => i !== index) }
      : { selection: [...s.selection, index] };
  });
}

/** The dialog keeps the entry as it was, so it stays with that file whatever the list becomes. */
export function openEntryFlow(ctx: FlowContext, index: number): void {
  const entry = ctx.state.entries[index];
  if (entry) ctx.set({ overrideEntry: entry });
}

/** Whether an entry of the list has this source path. */
export function listsFile(entries: PreviewEntry[], sourcePath: string): boolean {
  return entries.some((e) => e.preview.source_path === sourcePath);
}

/**
 * Replaces the entries of that source path and closes the dialog; false, with nothing changed, when the
 * list no longer holds the file.
 */
export function overrideAppliedFlow(ctx: FlowContext, sourcePath: string, preview: RenamePreview, tmdbId: number): boolean {
  if (!listsFile(ctx.state.entries, sourcePath)) return false;
  ctx.set((s) => ({
    entries: s.entries.map((e) => (e.preview.source_path === sourcePath ? { preview, status: "found", tmdbId } : e)),
    overrideEntry: null,
  }));
  return true;
}

/** A scan or file pick still under way runs again with the saved settings; its older answer is then dropped. */
export async function settingsSavedFlow(ctx: FlowContext, settings: AppSettings): Promise<void> {
  ctx.set({ settings, settingsOpen: false });
  ctx.hooks.onSettingsSaved?.(settings);
  const pending = ctx.listInFlight();
  if (pending?.kind === "folder") return scanFlow(ctx, pending.path, settings, pending.options);
  if (pending?.kind === "files") return previewFilesFlow(ctx, pending.paths, settings);
  const { folder, entries } = ctx.state;
  if (folder !== null && entries.length > 0) await scanFlow(ctx, folder, settings);
}

export function colorPreviewFlow(ctx: FlowContext, mode: ColorMode): void {
  ctx.hooks.onColorPreview?.(mode);
}

export function jumpToFileFlow(ctx: FlowContext, path: string): void {
  ctx.set((s) => {
    const index = s.entries.findIndex((e) => e.preview.source_path === path);
    return index >= 0 ? { selection: [index], reveal: { index }, healthOpen: false } : { healthOpen: false };
  });
}
