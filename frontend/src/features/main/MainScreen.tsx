import { useEffect, useLayoutEffect, useMemo, useState, useSyncExternalStore } from "react";
import type { AppSettings, ColorMode, EntryFilter, RenamePreview } from "../../lib/records";
import { FilterBar } from "../list/FilterBar";
import { PreviewList } from "../list/PreviewList";
import { SettingsModal } from "../settings/SettingsModal";
import { StatsModal } from "../reports/StatsModal";
import { LogModal } from "../reports/LogModal";
import { DryRunModal } from "../reports/DryRunModal";
import { HealthModal } from "../reports/HealthModal";
import { OverrideModal } from "../override/OverrideModal";
import { ArtworkPanel } from "../panels/ArtworkPanel";
import { NfoPanel } from "../panels/NfoPanel";
import { ActionBar } from "./ActionBar";
import { StatusLine } from "./StatusLine";
import { Toolbar } from "./Toolbar";
import {
  FlowContext,
  browseFilesFlow,
  browseFolderFlow,
  cleanFlow,
  clearFlow,
  clearSelectionFlow,
  colorPreviewFlow,
  jumpToFileFlow,
  openEntryFlow,
  overrideAppliedFlow,
  renameFromButton,
  selectAllFlow,
  selectFlow,
  setDefaultFlow,
  settingsSavedFlow,
  startFlow,
  undoFlow,
} from "./flows";
import { installShortcuts } from "./shortcuts";
import {
  activeEntry,
  canRename,
  createMainStore,
  hasTmdbKey,
  isBusy,
  searchableNames,
  visibleIndicesOf,
  type MainStore,
} from "./state";
import "./main.css";

export interface MainScreenProps {
  /** The record the settings dialog saved; the root takes its color_mode. */
  onSettingsSaved?: (settings: AppSettings) => void;
  /** A colour mode picked in the settings dialog, shown at once. */
  onColorPreview?: (mode: ColorMode) => void;
  /** A store to start from (tests); a fresh one otherwise. */
  store?: MainStore;
}

export function MainScreen({ onSettingsSaved, onColorPreview, store }: MainScreenProps) {
  const [ctx] = useState(() => new FlowContext(store ?? createMainStore()));
  useLayoutEffect(() => {
    ctx.hooks = { onSettingsSaved, onColorPreview };
  }, [ctx, onSettingsSaved, onColorPreview]);

  const state = useSyncExternalStore(ctx.store.subscribe, ctx.store.get);

  useEffect(() => {
    void startFlow(ctx);
  }, [ctx]);
  useEffect(() => installShortcuts(window, ctx), [ctx]);
  useEffect(() => () => ctx.dispose(), [ctx]);

  // Handlers built once, so memoised children keep their props.
  const on = useMemo(
    () => ({
      browseFiles: () => void browseFilesFlow(ctx),
      browseFolder: () => void browseFolderFlow(ctx),
      setDefault: () => void setDefaultFlow(ctx),
      clean: () => void cleanFlow(ctx),
      settings: () => ctx.set({ settingsOpen: true }),
      stats: () => ctx.set({ statsOpen: true }),
      log: () => ctx.set({ logOpen: true }),
      health: () => ctx.set({ healthOpen: true }),
      filter: (filter: EntryFilter) => ctx.set({ filter }),
      search: (search: string) => ctx.set({ search }),
      dryRun: (dryRun: boolean) => ctx.set({ dryRun }),
      select: (index: number, alt: boolean) => selectFlow(ctx, index, alt),
      open: (index: number) => openEntryFlow(ctx, index),
      selectAll: () => selectAllFlow(ctx),
      clearSelection: () => clearSelectionFlow(ctx),
      rename: () => renameFromButton(ctx, false),
      renameAndClean: () => renameFromButton(ctx, true),
      undo: () => void undoFlow(ctx),
      clear: () => clearFlow(ctx),
      toggleNfo: () => ctx.set((s) => ({ nfoVisible: !s.nfoVisible })),
      closeSettings: () => ctx.set({ settingsOpen: false }),
      settingsSaved: (settings: AppSettings) => void settingsSavedFlow(ctx, settings),
      colorPreview: (mode: string) => colorPreviewFlow(ctx, mode as ColorMode),
      closeStats: () => ctx.set({ statsOpen: false }),
      closeLog: () => ctx.set({ logOpen: false }),
      closeHealth: () => ctx.set({ healthOpen: false }),
      jump: (path: string) => jumpToFileFlow(ctx, path),
      closeDryRun: () => ctx.set({ dryRunJobs: null }),
      closeOverride: () => ctx.set({ overrideEntry: null }),
      applyOverride: (sourcePath: string, preview: RenamePreview, tmdbId: number) =>
        overrideAppliedFlow(ctx, sourcePath, preview, tmdbId),
    }),
    [ctx],
  );

  const { entries, filter, search, selection } = state;
  const names = useMemo(() => searchableNames(entries), [entries]);
  const visible = useMemo(() => visibleIndicesOf(names, filter, search), [names, filter, search]);
  const busy = isBusy(state);
  const renamePossible = useMemo(() => canRename({ entries, selection }), [entries, selection]);
  const active = activeEntry(state);
  // The dialog's file as the list now holds it, or as it was when the list no longer does.
  const override = useMemo(() => {
    const opened = state.overrideEntry;
    if (opened === null) return undefined;
    const current = entries.find((e) => e.preview.source_path === opened.preview.source_path);
    return { entry: current ?? opened, listed: current !== undefined };
  }, [entries, state.overrideEntry]);

  return (
    <div className="ms-screen">
      <Toolbar
        busy={busy}
        hasFolder={state.folder !== null}
        tmdb={hasTmdbKey(state.settings)}
        onBrowseFiles={on.browseFiles}
        onBrowseFolder={on.browseFolder}
        onSetDefault={on.setDefault}
        onClean={on.clean}
        onSettings={on.settings}
        onStats={on.stats}
        onLog={on.log}
        onHealth={on.health}
      />
      <StatusLine status={state.status} error={state.error} progress={state.progress} />
      <FilterBar
        entries={entries}
        filter={filter}
        search={search}
        dryRun={state.dryRun}
        onFilterChange={on.filter}
        onSearchChange={on.search}
        onDryRunChange={on.dryRun}
      />
      <div className="ms-hint">Preview — Double-click to override TMDB match</div>
      <div className="ms-work">
        <div className="ms-list-area">
          <PreviewList
            entries={entries}
            visibleIndices={visible}
            selection={selection}
            reveal={state.reveal}
            onSelect={on.select}
            onOpen={on.open}
          />
        </div>
        <ArtworkPanel tmdbId={active?.tmdbId} tmdbApiKey={state.settings.tmdb_api_key} />
        <NfoPanel nfoMeta={active?.preview.nfo_meta ?? null} visible={state.nfoVisible} onToggle={on.toggleNfo} />
      </div>
      <ActionBar
        busy={busy}
        anyVisible={visible.length > 0}
        anySelected={selection.length > 0}
        canRename={renamePossible}
        undoAvailable={state.undoAvailable}
        onSelectAll={on.selectAll}
        onClearSelection={on.clearSelection}
        onRename={on.rename}
        onRenameAndClean={on.renameAndClean}
        onUndo={on.undo}
        onClear={on.clear}
      />

      {state.settingsOpen && (
        <SettingsModal
          colorMode={state.settings.color_mode}
          onClose={on.closeSettings}
          onSaved={on.settingsSaved}
          onColorPreview={on.colorPreview}
        />
      )}
      {state.statsOpen && <StatsModal stats={state.stats} onClose={on.closeStats} />}
      {state.logOpen && <LogModal log={state.log} onClose={on.closeLog} />}
      {state.healthOpen && <HealthModal folder={state.folder} onJump={on.jump} onClose={on.closeHealth} />}
      {state.dryRunJobs !== null && <DryRunModal jobs={state.dryRunJobs} onClose={on.closeDryRun} />}
      {override && (
        <OverrideModal
          key={override.entry.preview.source_path}
          entry={override.entry}
          listed={override.listed}
          settings={state.settings}
          onApply={on.applyOverride}
          onClose={on.closeOverride}
        />
      )}
    </div>
  );
}
