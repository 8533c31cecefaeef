import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, test } from "vitest";
import { installFakeBridge, type FakeBridge } from "../../test/fakeBridge";
import { toPreviewEntries } from "../../lib/entries";
import type { RenamePreview } from "../../lib/records";
import { MainScreen } from "./MainScreen";
import { shortcutOf } from "./shortcuts";
import { createMainStore, defaultSettings, type MainState, type MainStore } from "./state";
import { fakeListLayout } from "../../test/listLayout";

fakeListLayout();

function preview(name: string, suggested: string): RenamePreview {
  return {
    source_path: `/m/${name}`,
    original_name: name,
    suggested_name: suggested,
    clean_query: name,
    detected_year: null,
    tmdb_id: 11,
    confidence: 90,
    nfo_meta: null,
  };
}

const PREVIEWS = [preview("a.mkv", "A (2001).mkv"), preview("b.mkv", "B (2002).mkv"), preview("c.mkv", "c.mkv")];

let bridge: FakeBridge;
let store: MainStore;

beforeEach(() => {
  bridge = installFakeBridge({
    get_settings: defaultSettings(),
    get_active_filters: [],
    tmdb_images: { posters: [], backdrops: [] },
    scan_folder: [],
  });
});
afterEach(() => bridge.uninstall());

function show(initial: Partial<MainState> = {}) {
  store = createMainStore(initial);
  return render(<MainScreen store={store} />);
}

const button = (name: string) => screen.getByRole("button", { name });

describe("shortcuts", () => {
  test.each<[string, Partial<KeyboardEvent>, string | null]>([
    ["Ctrl+Enter", { ctrlKey: true, key: "Enter" }, "rename"],
    ["Ctrl+z", { ctrlKey: true, key: "z" }, "undo"],
    ["Ctrl+o", { ctrlKey: true, key: "o" }, "browse"],
    ["Ctrl+s", { ctrlKey: true, key: "s" }, "settings"],
    ["Ctrl+Shift+Z", { ctrlKey: true, key: "Z" }, null],
    ["Ctrl+O with Caps Lock", { ctrlKey: true, key: "O" }, null],
    ["o without Ctrl", { ctrlKey: false, key: "o" }, null],
    ["Alt+Enter", { ctrlKey: false, altKey: true, key: "Enter" }, null],
  ])("%s", (_name, event, shortcut) => {
    expect(shortcutOf(event as KeyboardEvent)).toBe(shortcut);
  });

  test("each suppresses the web view's own handling; other keys pass", () => {
    show();
    for (const key of ["Enter", "z", "o", "s"]) {
      expect(fireEvent.keyDown(window, { key, ctrlKey: true })).toBe(false);
    }
    expect(fireEvent.keyDown(window, { key: "a", ctrlKey: true })).toBe(true);
    expect(fireEvent.keyDown(window, { key: "S", ctrlKey: true })).toBe(true);
  });

  test("Ctrl+Enter renames the selection while the override dialog is open", async () => {
    bridge.answer("rename_files", [
      { source_path: "/m/a.mkv", success: true, error: null, new_path: "/m/A (2001).mkv", nfo_written: false },
    ]);
    const entries = toPreviewEntries(PREVIEWS);
    show({ entries, selection: [0], overrideEntry: entries[0] });
    expect(await screen.findByRole("dialog")).toBeInTheDocument();
    fireEvent.keyDown(document.activeElement ?? window, { key: "Enter", ctrlKey: true });
    await waitFor(() => expect(bridge.callsOf("rename_files")).toHaveLength(1));
    expect(bridge.callsOf("rename_files")[0].args.jobs).toEqual([
      { source_path: "/m/a.mkv", target_name: "A (2001).mkv", nfo_meta: null },
    ]);
  });

  test("shortcuts skip the busy state but the flows keep their guards", async () => {
    show({ busy: "renaming", entries: toPreviewEntries(PREVIEWS), selection: [] });
    bridge.answer("plugin:dialog|open", null);
    fireEvent.keyDown(window, { key: "Enter", ctrlKey: true });
    fireEvent.keyDown(window, { key: "z", ctrlKey: true });
    fireEvent.keyDown(window, { key: "o", ctrlKey: true });
    fireEvent.keyDown(window, { key: "s", ctrlKey: true });
    await waitFor(() => expect(bridge.callsOf("plugin:dialog|open")).toHaveLength(1));
    expect(bridge.callsOf("rename_files")).toHaveLength(0);
    expect(bridge.callsOf("undo_last")).toHaveLength(0);
    expect(store.get().settingsOpen).toBe(true);
  });

  test("a held chord does not repeat the flow", async () => {
    bridge.answer("plugin:dialog|open", null);
    show();
    fireEvent.keyDown(window, { key: "o", ctrlKey: true });
    expect(fireEvent.keyDown(window, { key: "o", ctrlKey: true, repeat: true })).toBe(false);
    await waitFor(() => expect(bridge.callsOf("plugin:dialog|open")).toHaveLength(1));
  });
});

describe("layout and enabled rules", () => {
  test("at start: only what can act is enabled", async () => {
    show();
    await waitFor(() => expect(bridge.callsOf("get_settings")).toHaveLength(1));
    for (const name of ["Browse Files", "Browse Folder", "Set Default", "Settings", "Stats", "Log", "Health", "Clear"]) {
      expect(button(name)).toBeEnabled();
    }
    for (const name of ["Clean", "Select All", "Clear Selection", "Rename Selection", "Rename Selection & Clean", "Undo Last"]) {
      expect(button(name)).toBeDisabled();
    }
    expect(screen.getByRole("status")).toHaveTextContent("Ready");
    expect(screen.queryByRole("progressbar")).toBeNull();
    expect(screen.queryByText("TMDB")).toBeNull();
    expect(screen.getByText("Preview — Double-click to override TMDB match")).toBeInTheDocument();
    expect(screen.getByText("No files loaded")).toBeInTheDocument();
  });

  test("tooltips", () => {
    show();
    const tips: [string, string][] = [
      ["Browse Files", "Browse and select video files"],
      ["Browse Folder", "Browse and select a folder (Ctrl+O)"],
      ["Set Default", "Set as default folder"],
      ["Clean", "Remove junk files from folder"],
      ["Settings", "Settings (Ctrl+S)"],
      ["Stats", "View rename statistics"],
      ["Log", "View operation log"],
      ["Health", "Collection health report"],
      ["Select All", "Select all visible preview cards"],
      ["Clear Selection", "Clear selected preview cards"],
      ["Rename Selection", "Rename selected files (Ctrl+Enter)"],
      ["Rename Selection & Clean", "Rename selected files and clean junk files"],
      ["Undo Last", "Undo last rename batch (Ctrl+Z)"],
    ];
    for (const [name, tip] of tips) expect(button(name)).toHaveAttribute("title", tip);
  });

  test("while busy: Stats and Log stay enabled", () => {
    show({ busy: "scanning", folder: "/m", entries: toPreviewEntries(PREVIEWS), selection: [0], undoAvailable: true });
    for (const name of ["Stats", "Log"]) expect(button(name)).toBeEnabled();
    for (const name of ["Browse Files", "Browse Folder", "Set Default", "Clean", "Settings", "Health", "Select All",
      "Clear Selection", "Rename Selection", "Rename Selection & Clean", "Undo Last", "Clear"]) {
      expect(button(name)).toBeDisabled();
    }
  });

  test("loaded and idle: the rename buttons follow the selection", () => {
    show({ folder: "/m", entries: toPreviewEntries(PREVIEWS), selection: [2] });
    expect(button("Clean")).toBeEnabled();
    expect(button("Select All")).toBeEnabled();
    expect(button("Clear Selection")).toBeEnabled();
    expect(button("Rename Selection")).toBeDisabled();
    act(() => store.set({ selection: [2, 1] }));
    expect(button("Rename Selection")).toBeEnabled();
    expect(button("Rename Selection & Clean")).toBeEnabled();
  });

  test.each([
    ["Rename Selection", "Rename Selection"],
    ["Rename Selection", "Rename Selection & Clean"],
    ["Rename Selection & Clean", "Rename Selection"],
  ])("%s then %s before the disabled state is drawn start one batch", async (first, second) => {
    bridge.answer("rename_files", []);
    show({ folder: "/m", entries: toPreviewEntries(PREVIEWS), selection: [0, 1] });
    // Inside one act the first click's state is not drawn before the second click.
    act(() => {
      button(first).click();
      button(second).click();
    });
    await waitFor(() => expect(store.get().busy).toBe("idle"));
    expect(bridge.callsOf("rename_files")).toHaveLength(1);
  });

  test("the error wins over the status; the bar shows while above 0; the TMDB pill follows the key", () => {
    show({ status: "Scanning folder…", progress: 40, settings: { ...defaultSettings(), tmdb_api_key: " k " } });
    expect(screen.getByRole("status")).toHaveTextContent("Scanning folder…");
    expect(screen.getByRole("progressbar")).toHaveAttribute("aria-valuenow", "40");
    expect(screen.getByText("TMDB")).toBeInTheDocument();
    act(() => store.set({ error: "Command clean_folders not found" }));
    expect(screen.getByRole("status")).toHaveTextContent("Command clean_folders not found");
    expect(screen.getByRole("status")).toHaveClass("ms-status__text--error");
  });
});

describe("list, selection and dialogs", () => {
  test("Alt-click of the only selected entry leaves nothing selected and the panels empty", async () => {
    show({ entries: toPreviewEntries(PREVIEWS), selection: [1] });
    const card = screen.getAllByRole("option")[1];
    fireEvent.click(card, { altKey: true });
    expect(store.get().selection).toEqual([]);
    expect(screen.getAllByRole("option").every((o) => o.getAttribute("aria-selected") === "false")).toBe(true);
    expect(await screen.findByText("Select an entry")).toBeInTheDocument();
  });

  test("search and filter narrow the list; Select All takes what is visible", () => {
    show({ entries: toPreviewEntries(PREVIEWS) });
    fireEvent.change(screen.getByPlaceholderText("Search..."), { target: { value: "B.MKV" } });
    expect(screen.getAllByRole("option")).toHaveLength(1);
    fireEvent.click(button("Select All"));
    expect(store.get().selection).toEqual([1]);
    fireEvent.click(screen.getByText("Skipped (0)"));
    expect(screen.getByText("No entries match the current filter")).toBeInTheDocument();
  });

  test("double-click opens the override dialog for that entry", async () => {
    show({ entries: toPreviewEntries(PREVIEWS), filter: "found" });
    fireEvent.doubleClick(screen.getByText("B (2002).mkv"));
    expect(store.get().overrideEntry?.preview.source_path).toBe("/m/b.mkv");
    const dialog = await screen.findByRole("dialog");
    expect(within(dialog).getByText(/b\.mkv/)).toBeInTheDocument();
  });

  test.each<[string, keyof MainState]>([
    ["Stats", "statsOpen"],
    ["Log", "logOpen"],
    ["Health", "healthOpen"],
    ["Settings", "settingsOpen"],
  ])("%s opens its dialog, drawn only while open", async (name, flag) => {
    show();
    expect(screen.queryByRole("dialog")).toBeNull();
    fireEvent.click(button(name));
    expect(store.get()[flag]).toBe(true);
    expect(await screen.findByRole("dialog")).toBeInTheDocument();
  });

  test("dry run: Rename opens the summary and calls nothing", async () => {
    show({ entries: toPreviewEntries(PREVIEWS), selection: [0, 1] });
    fireEvent.click(screen.getByText("Dry Run"));
    fireEvent.click(button("Rename Selection"));
    expect(await screen.findByRole("dialog")).toBeInTheDocument();
    expect(store.get().dryRunJobs).toHaveLength(2);
    expect(bridge.callsOf("rename_files")).toHaveLength(0);
  });
});
