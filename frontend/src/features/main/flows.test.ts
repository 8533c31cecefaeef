import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { installFakeBridge, type FakeBridge } from "../../test/fakeBridge";
import { eventually } from "../../test/timing";
import type { AppSettings, NfoMeta, PreviewEntry, RenamePreview, RenameResult, VideoFile } from "../../lib/records";
import {
  FlowContext,
  PROGRESS_RESET_MS,
  browseFilesFlow,
  browseFolderFlow,
  cleanFlow,
  clearFlow,
  jumpToFileFlow,
  overrideAppliedFlow,
  parentFolder,
  renameFlow,
  renameFromButton,
  scanFlow,
  selectAllFlow,
  selectFlow,
  setDefaultFlow,
  settingsSavedFlow,
  startFlow,
  undoFlow,
} from "./flows";
import { runShortcut } from "./shortcuts";
import { createMainStore, defaultSettings, type MainState } from "./state";

function preview(name: string, suggested = name, extra: Partial<RenamePreview> = {}): RenamePreview {
  return {
    source_path: `/m/${name}`,
    original_name: name,
    suggested_name: suggested,
    clean_query: name,
    detected_year: null,
    tmdb_id: null,
    confidence: 0,
    nfo_meta: null,
    ...extra,
  };
}

function video(path: string): VideoFile {
  const filename = path.slice(path.lastIndexOf("/") + 1);
  return { path, filename, stem: filename.replace(/\.[^.]*$/, ""), ext: "mkv", size_bytes: 1 };
}

function entry(p: RenamePreview): PreviewEntry {
  return { preview: p, status: p.suggested_name === p.original_name ? "not_found" : "found" };
}

const META: NfoMeta = {
  title: "Alien",
  year: "1979",
  plot: "",
  rating: 8.5,
  runtime: 117,
  genres: [],
  director: "",
  cast: [],
  tmdb_id: 348,
  poster_url: null,
};

const THREE = [
  preview("alien.1979.mkv", "Alien (1979).mkv"),
  preview("brazil.mkv", "Brazil (1985).mkv"),
  preview("Heat (1995).mkv"),
];

let bridge: FakeBridge;
let ctx: FlowContext;
/** Every distinct (status, progress, busy) the store went through. */
let trail: Pick<MainState, "status" | "progress" | "busy">[];

function setup(initial: Partial<MainState> = {}) {
  ctx = new FlowContext(createMainStore(initial));
  trail = [];
  ctx.store.subscribe(() => {
    const { status, progress, busy } = ctx.state;
    const last = trail[trail.length - 1];
    if (!last || last.status !== status || last.progress !== progress || last.busy !== busy) {
      trail.push({ status, progress, busy });
    }
  });
}

function withKey(key: string, extra: Partial<AppSettings> = {}): AppSettings {
  return { ...defaultSettings(), tmdb_api_key: key, ...extra };
}

beforeEach(() => {
  bridge = installFakeBridge({
    get_active_filters: ["YIFY"],
    scan_folder: (args: Record<string, unknown>) =>
      THREE.map((p) => video(p.source_path.replace("/m", String(args.path)))),
    preview_renames: THREE,
    preview_renames_tmdb: THREE,
  });
  setup();
});
afterEach(() => {
  ctx.dispose();
  bridge.uninstall();
  vi.useRealTimers();
});

describe("scan of a folder", () => {
  test.each([
    ["no key", "", "Building previews…", "preview_renames", undefined],
    ["key of spaces", "   ", "Building previews…", "preview_renames", undefined],
    ["key with spaces", "  k123 ", "Looking up titles on TMDB…", "preview_renames_tmdb", "k123"],
  ])("%s: texts, progress and the preview command", async (_name, key, lookupText, command, sentKey) => {
    await scanFlow(ctx, "/m", withKey(key, { naming_pattern: "" }));
    expect(trail).toEqual([
      { status: "Scanning folder…", progress: 0, busy: "scanning" },
      { status: "Scanning folder…", progress: 10, busy: "scanning" },
      { status: lookupText, progress: 10, busy: "previewing" },
      { status: lookupText, progress: 40, busy: "previewing" },
      { status: "Ready — 3 files found · 2 matched · 1 unmatched", progress: 40, busy: "previewing" },
      { status: "Ready — 3 files found · 2 matched · 1 unmatched", progress: 100, busy: "previewing" },
      { status: "Ready — 3 files found · 2 matched · 1 unmatched", progress: 100, busy: "idle" },
    ]);
    const sent = bridge.callsOf(command);
    expect(sent).toHaveLength(1);
    expect(sent[0].args).toEqual({
      paths: ["/m/alien.1979.mkv", "/m/brazil.mkv", "/m/Heat (1995).mkv"],
      learnedFilters: ["YIFY"],
      pattern: "{title} ({year})",
      ...(sentKey ? { tmdbApiKey: sentKey } : {}),
    });
    expect(ctx.state.entries.map((e) => e.status)).toEqual(["found", "found", "not_found"]);
    expect(ctx.state.selection).toEqual([0]);
    expect(ctx.state.log.map((l) => l.message)).toEqual(["Scanned /m: 3 files, 2 matched"]);
  });

  test("learned words fetched anew before each preview; a rejection sends an empty list", async () => {
    await scanFlow(ctx, "/m", withKey("", { naming_pattern: "{year} - {title}" }));
    bridge.reject("get_active_filters", "unreadable");
    await scanFlow(ctx, "/m", withKey("", { naming_pattern: "{year} - {title}" }));
    expect(bridge.callsOf("get_active_filters")).toHaveLength(2);
    expect(bridge.callsOf("preview_renames").map((c) => [c.args.learnedFilters, c.args.pattern])).toEqual([
      [["YIFY"], "{year} - {title}"],
      [[], "{year} - {title}"],
    ]);
  });

  test("one file: singular text, the log keeps its plural", async () => {
    bridge.answer("scan_folder", [video("/m/alien.1979.mkv")]);
    bridge.answer("preview_renames", [THREE[0]]);
    await scanFlow(ctx, "/m", defaultSettings());
    expect(ctx.state.status).toBe("Ready — 1 file found · 1 matched · 0 unmatched");
    expect(ctx.state.log[0].message).toBe("Scanned /m: 1 files, 1 matched");
  });

  test("the progress goes back to 0 800 ms after the end", async () => {
    vi.useFakeTimers();
    await scanFlow(ctx, "/m", defaultSettings());
    expect(ctx.state.progress).toBe(100);
    vi.advanceTimersByTime(PROGRESS_RESET_MS - 1);
    expect(ctx.state.progress).toBe(100);
    vi.advanceTimersByTime(1);
    expect(ctx.state.progress).toBe(0);
  });

  test("a flow started within the delay keeps its bar", async () => {
    vi.useFakeTimers();
    await scanFlow(ctx, "/m", defaultSettings());
    let release!: (v: unknown) => void;
    bridge.answer("scan_folder", () => new Promise((r) => (release = r)));
    const second = scanFlow(ctx, "/m", defaultSettings());
    vi.advanceTimersByTime(PROGRESS_RESET_MS * 2);
    expect(ctx.state.progress).toBe(10);
    release([]);
    await second;
  });

  test("no videos: empty list, its status, no bar, no preview", async () => {
    setup({ entries: THREE.map(entry), selection: [1] });
    bridge.answer("scan_folder", []);
    await scanFlow(ctx, "/empty", defaultSettings());
    expect(ctx.state).toMatchObject({
      entries: [],
      selection: [],
      status: "No video files found.",
      progress: 0,
      busy: "idle",
    });
    expect(bridge.callsOf("get_active_filters")).toHaveLength(0);
    expect(ctx.state.log).toEqual([]);
  });

  test.each([
    ["scan_folder", "No such file or directory (os error 2)"],
    ["preview_renames", "Invalid args `paths` for command `preview_renames`"],
  ])("a rejection of %s keeps the entries and shows the text", async (command, text) => {
    const before = THREE.slice(0, 1).map(entry);
    setup({ entries: before, selection: [0], error: "old" });
    bridge.reject(command, text);
    await scanFlow(ctx, "/m", defaultSettings());
    expect(ctx.state.entries).toBe(before);
    expect(ctx.state).toMatchObject({ error: text, status: "Error during scan.", busy: "idle" });
    expect(ctx.state.log).toEqual([]);
  });
});

describe("folder and file picks", () => {
  test.each<[string, unknown, boolean]>([
    ["a path", "/films", true],
    ["cancelled", null, false],
    ["an empty text", "", false],
  ])("Browse Folder with %s", async (_name, answer, scans) => {
    bridge.answer("plugin:dialog|open", answer);
    await browseFolderFlow(ctx);
    expect(bridge.callsOf("plugin:dialog|open")[0].args).toEqual({ options: { directory: true, multiple: false } });
    expect(bridge.callsOf("scan_folder").map((c) => c.args.path)).toEqual(scans ? ["/films"] : []);
    expect(ctx.state.folder).toBe(scans ? "/films" : null);
  });

  test("a dialog rejection shows in the status line and starts nothing", async () => {
    bridge.reject("plugin:dialog|open", "dialog failed");
    await browseFolderFlow(ctx);
    expect(ctx.state.error).toBe("dialog failed");
    expect(bridge.callsOf("scan_folder")).toHaveLength(0);
  });

  test.each<[string, unknown, string[], string, string]>([
    ["one text", "/a/b/x.mkv", ["/a/b/x.mkv"], "/a/b", "Ready — 1 file selected"],
    ["a list", ["/a/x.mkv", "/c/y.mkv"], ["/a/x.mkv", "/c/y.mkv"], "/a", "Ready — 2 files selected"],
    ["a file in the root", ["/x.mkv"], ["/x.mkv"], "/", "Ready — 1 file selected"],
    ["a Windows path", ["C:\\v\\x.mkv"], ["C:\\v\\x.mkv"], "C:\\v", "Ready — 1 file selected"],
  ])("Browse Files with %s", async (_name, answer, paths, folder, status) => {
    setup({ error: "old" });
    bridge.answer("plugin:dialog|open", answer);
    await browseFilesFlow(ctx);
    expect(bridge.callsOf("plugin:dialog|open")[0].args).toEqual({ options: { directory: false, multiple: true } });
    expect(bridge.callsOf("preview_renames")[0].args.paths).toEqual(paths);
    expect(bridge.callsOf("scan_folder")).toHaveLength(0);
    expect(ctx.state).toMatchObject({ folder, status, error: null, progress: 100, busy: "idle", selection: [0] });
    expect(trail.slice(0, 2)).toEqual([
      { status: "Building previews…", progress: 0, busy: "previewing" },
      { status: "Building previews…", progress: 30, busy: "previewing" },
    ]);
    expect(ctx.state.log).toEqual([]);
  });

  test.each([
    ["null", null],
    ["an empty list", []],
  ])("Browse Files answered %s does nothing", async (_name, answer) => {
    bridge.answer("plugin:dialog|open", answer);
    await browseFilesFlow(ctx);
    expect(bridge.calls.map((c) => c.cmd)).toEqual(["plugin:dialog|open"]);
    expect(ctx.state).toMatchObject({ folder: null, status: "Ready" });
  });

  test("Browse Files: a preview rejection shows its text", async () => {
    bridge.answer("plugin:dialog|open", ["/a/x.mkv"]);
    bridge.reject("preview_renames", "boom");
    await browseFilesFlow(ctx);
    expect(ctx.state).toMatchObject({ error: "boom", busy: "idle", entries: [] });
  });

  test.each([
    ["/a/b/c.mkv", "/a/b"],
    ["/c.mkv", "/"],
    ["c.mkv", "/"],
    ["D:\\c.mkv", "D:"],
  ])("parentFolder(%s) = %s", (path, parent) => {
    expect(parentFolder(path)).toBe(parent);
  });

  test("Set Default: the missing command is ignored, the folder logged and scanned", async () => {
    bridge.answer("plugin:dialog|open", "/films");
    await setDefaultFlow(ctx);
    expect(bridge.callsOf("set_default_folder")[0].args).toEqual({ path: "/films" });
    expect(ctx.state.folder).toBe("/films");
    expect(ctx.state.error).toBeNull();
    expect(ctx.state.log.map((l) => l.message)).toEqual([
      "Default folder set: /films",
      "Scanned /films: 3 files, 2 matched",
    ]);
  });
});

describe("start", () => {
  test("settings taken; the missing default-folder command leaves no folder", async () => {
    const stored = withKey("abc");
    bridge.answer("get_settings", stored);
    await startFlow(ctx);
    expect(ctx.state.settings).toEqual(stored);
    expect(ctx.state.folder).toBeNull();
    expect(ctx.state.error).toBeNull();
  });

  test("a default folder becomes the current folder without a scan; a settings rejection keeps the defaults", async () => {
    bridge.reject("get_settings", "no store");
    bridge.answer("get_default_folder", "/films");
    await startFlow(ctx);
    expect(ctx.state.settings).toEqual(defaultSettings());
    expect(ctx.state.folder).toBe("/films");
    expect(bridge.callsOf("scan_folder")).toHaveLength(0);
  });
});

describe("clean", () => {
  test("the missing command shows the shell's text", async () => {
    setup({ folder: "/m" });
    await cleanFlow(ctx);
    expect(bridge.callsOf("clean_folders")[0].args).toEqual({ path: "/m" });
    expect(ctx.state).toMatchObject({ error: "Command clean_folders not found", busy: "idle" });
    expect(trail[0]).toEqual({ status: "Cleaning folders…", progress: 0, busy: "cleaning" });
  });

  test.each([
    [1, "Cleaned 1 junk file"],
    [4, "Cleaned 4 junk files"],
  ])("an answer of %i", async (count, text) => {
    setup({ folder: "/m" });
    bridge.answer("clean_folders", count);
    await cleanFlow(ctx);
    await cleanFlow(ctx);
    expect(ctx.state.status).toBe(text);
    expect(ctx.state.stats.cleaned).toBe(2 * count);
    expect(ctx.state.log.map((l) => l.message)).toEqual([text, text]);
  });

  test("without a folder nothing is called", async () => {
    await cleanFlow(ctx);
    expect(bridge.calls).toHaveLength(0);
  });
});

describe("rename", () => {
  const loaded = () => ({
    entries: [
      entry(preview("a.mkv", "A (2001).mkv", { nfo_meta: META })),
      entry(preview("b.mkv", "B (2002).mkv")),
      entry(preview("c.mkv")),
    ],
    folder: "/m",
  });
  const results = (...ok: boolean[]): RenameResult[] =>
    ok.map((success, i) => ({
      source_path: `/m/${i}`,
      success,
      error: success ? null : "exists",
      new_path: null,
      nfo_written: false,
    }));

  test.each<[string, boolean[], boolean, string, boolean]>([
    ["all renamed", [true, true], false, "Done — 2 renamed", true],
    ["one failed", [true, false], false, "Done — 1 renamed, 1 failed", true],
    ["every job failed", [false, false], false, "Done — 0 renamed, 2 failed", false],
    ["with a clean that resolved", [true, true], true, "Done — 2 renamed (+ cleaned)", true],
    ["failed, with a clean that resolved", [false, true], true, "Done — 1 renamed, 1 failed (+ cleaned)", true],
  ])("%s: status, log, statistics, undo and rescan", async (_name, ok, withClean, done, undo) => {
    setup({ ...loaded(), selection: [1, 0, 2], undoAvailable: true, stats: { ...defaultStats(), errors: 1 } });
    bridge.answer("rename_files", results(...ok));
    if (withClean) bridge.answer("clean_folders", null);
    await renameFlow(ctx, withClean);
    expect(bridge.callsOf("rename_files")[0].args).toEqual({
      jobs: [
        { source_path: "/m/b.mkv", target_name: "B (2002).mkv", nfo_meta: null },
        { source_path: "/m/a.mkv", target_name: "A (2001).mkv", nfo_meta: META },
      ],
    });
    expect(trail.slice(0, 2)).toEqual([
      { status: "Renaming 2 files…", progress: 0, busy: "renaming" },
      { status: "Renaming 2 files…", progress: 20, busy: "renaming" },
    ]);
    expect(trail).toContainEqual({ status: done, progress: 100, busy: withClean ? "idle" : "renaming" });
    const renamed = ok.filter(Boolean).length;
    expect(ctx.state.stats).toEqual({
      processed: 2,
      renamed,
      skipped: 0,
      errors: 1 + 2 - renamed,
      cleaned: 0,
    });
    expect(ctx.state.undoAvailable).toBe(undo);
    expect(ctx.state.log[0].message).toBe(done);
    // The rescan runs whatever the number of successes, after the clean.
    const order = bridge.calls.map((c) => c.cmd).filter((c) => c === "clean_folders" || c === "scan_folder");
    expect(order).toEqual(withClean ? ["clean_folders", "scan_folder"] : ["scan_folder"]);
    expect(ctx.state.busy).toBe("idle");
  });

  test("one job: singular text", async () => {
    setup({ ...loaded(), selection: [0] });
    bridge.answer("rename_files", results(true));
    await renameFlow(ctx);
    expect(trail[0].status).toBe("Renaming 1 file…");
  });

  test("dry run opens the summary and changes nothing else", async () => {
    setup({ ...loaded(), selection: [0, 1], dryRun: true, undoAvailable: true });
    const before = ctx.state;
    await renameFlow(ctx);
    expect(ctx.state.dryRunJobs).toHaveLength(2);
    expect(bridge.calls).toHaveLength(0);
    expect(ctx.state).toMatchObject({
      stats: before.stats,
      log: before.log,
      status: before.status,
      undoAvailable: true,
      progress: 0,
    });
  });

  test.each<[string, number[], string]>([
    ["nothing selected", [], "Ready"],
    ["only an unchanged entry", [2], "Nothing to rename."],
    ["stale indices only", [7], "Nothing to rename."],
  ])("%s", async (_name, selection, status) => {
    setup({ ...loaded(), selection });
    await renameFlow(ctx);
    expect(bridge.calls).toHaveLength(0);
    expect(ctx.state.status).toBe(status);
  });

  test("a rejection logs the error and does not rescan", async () => {
    setup({ ...loaded(), selection: [0], undoAvailable: true, error: "old" });
    bridge.reject("rename_files", "Invalid args `jobs` for command `rename_files`");
    vi.useFakeTimers();
    await renameFlow(ctx);
    expect(ctx.state.error).toBe("Invalid args `jobs` for command `rename_files`");
    expect(ctx.state.log.map((l) => l.message)).toEqual(["Error: Invalid args `jobs` for command `rename_files`"]);
    expect(bridge.callsOf("scan_folder")).toHaveLength(0);
    expect(ctx.state).toMatchObject({ busy: "idle", undoAvailable: true, stats: defaultStats(), progress: 20 });
    vi.advanceTimersByTime(PROGRESS_RESET_MS);
    expect(ctx.state.progress).toBe(0);
  });

  test.each<[string, boolean[], boolean, string | null]>([
    ["refreshed", [true], true, "Done — 1 renamed · Jellyfin library updated"],
    ["refresh rejected", [true], false, "Done — 1 renamed · Jellyfin refresh failed"],
    ["nothing renamed", [false], true, null],
  ])("media server: %s", async (_name, ok, refreshOk, status) => {
    const settings = withKey("", { media_server: { server_type: "jellyfin", url: "http://x", token: "t" } });
    setup({ ...loaded(), selection: [0], settings, folder: null });
    bridge.answer("rename_files", results(...ok));
    if (refreshOk) bridge.answer("refresh_media_server", null);
    await renameFlow(ctx);
    expect(bridge.callsOf("refresh_media_server")).toHaveLength(status ? 1 : 0);
    if (status) {
      expect(trail).toContainEqual({ status: "Refreshing Jellyfin library…", progress: 100, busy: "renaming" });
      expect(ctx.state.status).toBe(status);
    }
    expect(ctx.state.log.map((l) => l.message)).toEqual([ok[0] ? "Done — 1 renamed" : "Done — 0 renamed, 1 failed"]);
  });

  test.each<[string, boolean[], string | null, unknown, string[], string | null]>([
    [
      "a clean that resolved with a count",
      [true, true],
      "/m",
      3,
      ["Cleaned 3 junk files", "Done — 2 renamed (+ cleaned)", "Scanned /m: 3 files, 2 matched"],
      null,
    ],
    [
      "a rejected clean",
      [true, true],
      "/m",
      undefined,
      ["Done — 2 renamed", "Error: Command clean_folders not found", "Scanned /m: 3 files, 2 matched"],
      "Command clean_folders not found",
    ],
    [
      "a rejected clean after failures",
      [true, false],
      "/m",
      undefined,
      ["Done — 1 renamed, 1 failed", "Error: Command clean_folders not found", "Scanned /m: 3 files, 2 matched"],
      "Command clean_folders not found",
    ],
    ["no current folder: no clean", [true, true], null, 3, ["Done — 2 renamed"], null],
  ])("Rename & Clean with %s", async (_name, ok, folder, cleanAnswer, log, error) => {
    setup({ ...loaded(), folder, selection: [0, 1] });
    bridge.answer("rename_files", results(...ok));
    if (cleanAnswer !== undefined) bridge.answer("clean_folders", cleanAnswer);
    await renameFlow(ctx, true);
    expect(ctx.state.log.map((l) => l.message)).toEqual(log);
    expect(trail.some((t) => t.status.endsWith(" (+ cleaned)"))).toBe(log.some((l) => l.endsWith(" (+ cleaned)")));
    // The clean's error outlives the rescan that follows it.
    expect(ctx.state.error).toBe(error);
    expect(ctx.state.busy).toBe("idle");
    if (folder !== null) expect(ctx.state.status).toBe("Ready — 3 files found · 2 matched · 1 unmatched");
    expect(bridge.callsOf("clean_folders")).toHaveLength(folder === null ? 0 : 1);
  });

  test("a rejected clean's error gives way to a failed rescan's", async () => {
    setup({ ...loaded(), selection: [0] });
    bridge.answer("rename_files", results(true));
    bridge.reject("scan_folder", "gone");
    await renameFlow(ctx, true);
    expect(ctx.state).toMatchObject({ error: "gone", status: "Error during scan.", busy: "idle" });
  });

  test.each<[string, (c: FlowContext) => void, number]>([
    ["Rename Selection twice", (c) => renameFromButton(c, false), 1],
    ["Rename Selection & Clean after Rename Selection", (c) => renameFromButton(c, true), 1],
    ["Ctrl+Enter after Rename Selection (shortcuts skip the busy state)", (c) => runShortcut(c, "rename"), 2],
  ])("%s in one go", async (_name, second, batches) => {
    setup({ ...loaded(), selection: [0, 1] });
    bridge.answer("rename_files", () => new Promise((r) => setTimeout(() => r(results(true, true)), 5)));
    renameFromButton(ctx, false);
    second(ctx);
    await eventually(() => expect(ctx.state.busy).toBe("idle"));
    await new Promise((r) => setTimeout(r, 20));
    expect(bridge.callsOf("rename_files")).toHaveLength(batches);
  });

  test.each<[string, Partial<MainState>]>([
    ["busy", { busy: "scanning" }],
    ["nothing to rename", { selection: [2] }],
  ])("a rename button acts as disabled when %s", async (_name, initial) => {
    setup({ ...loaded(), selection: [0], ...initial });
    renameFromButton(ctx, false);
    await Promise.resolve();
    expect(bridge.calls).toHaveLength(0);
    expect(ctx.state.status).toBe("Ready");
  });

  test("files picked from one folder then renamed rescan the whole folder", async () => {
    bridge.answer("plugin:dialog|open", ["/m/alien.1979.mkv"]);
    bridge.answer("preview_renames", (args: Record<string, unknown>) =>
      THREE.filter((p) => (args.paths as string[]).includes(p.source_path)),
    );
    await browseFilesFlow(ctx);
    expect(ctx.state.entries).toHaveLength(1);
    bridge.answer("rename_files", results(true));
    await renameFlow(ctx);
    expect(bridge.callsOf("scan_folder")[0].args).toEqual({ path: "/m" });
    expect(ctx.state.entries).toHaveLength(3);
  });
});

function defaultStats() {
  return { processed: 0, renamed: 0, skipped: 0, errors: 0, cleaned: 0 };
}

describe("undo", () => {
  test("not available: nothing is called", async () => {
    await undoFlow(ctx);
    expect(bridge.calls).toHaveLength(0);
  });

  test("the missing command shows the error and undo stays available", async () => {
    setup({ undoAvailable: true, folder: "/m" });
    await undoFlow(ctx);
    expect(trail[0]).toEqual({ status: "Undoing last rename…", progress: 0, busy: "undoing" });
    expect(ctx.state).toMatchObject({ error: "Command undo_last not found", undoAvailable: true, busy: "idle" });
    expect(bridge.callsOf("scan_folder")).toHaveLength(0);
  });

  test("success: logged, no longer available, rescanned", async () => {
    setup({ undoAvailable: true, folder: "/m" });
    bridge.answer("undo_last", null);
    await undoFlow(ctx);
    expect(ctx.state.undoAvailable).toBe(false);
    expect(ctx.state.log.map((l) => l.message)).toEqual(["Undo completed", "Scanned /m: 3 files, 2 matched"]);
    expect(trail).toContainEqual({ status: "Undo complete.", progress: 0, busy: "undoing" });
    expect(bridge.callsOf("scan_folder")).toHaveLength(1);
  });
});

describe("selection and small flows", () => {
  test.each<[string, number[], number, boolean, number[]]>([
    ["plain click", [0, 2], 1, false, [1]],
    ["Alt adds at the end", [2], 0, true, [2, 0]],
    ["Alt removes", [2, 0, 1], 0, true, [2, 1]],
    ["Alt on the only selected entry", [1], 1, true, []],
  ])("%s", (_name, before, index, alt, after) => {
    setup({ entries: THREE.map(entry), selection: before });
    selectFlow(ctx, index, alt);
    expect(ctx.state.selection).toEqual(after);
  });

  test("Select All takes the visible indices", () => {
    setup({ entries: THREE.map(entry), filter: "found", search: "BRAZIL" });
    selectAllFlow(ctx);
    expect(ctx.state.selection).toEqual([1]);
  });

  test("Clear keeps folder, statistics and log", () => {
    const log = [{ time: "1", message: "x" }];
    setup({ entries: THREE.map(entry), selection: [0], error: "e", status: "s", progress: 40, folder: "/m", log });
    clearFlow(ctx);
    expect(ctx.state).toMatchObject({ entries: [], selection: [], error: null, status: "Ready", progress: 0, folder: "/m", log });
  });

  test("override applied: found with the chosen id, dialog closed", () => {
    const entries = THREE.map(entry);
    setup({ entries, overrideEntry: entries[2] });
    const next = preview("Heat (1995).mkv");
    expect(overrideAppliedFlow(ctx, "/m/Heat (1995).mkv", next, 949)).toBe(true);
    expect(ctx.state.entries[2]).toEqual({ preview: next, status: "found", tmdbId: 949 });
    expect(ctx.state.overrideEntry).toBeNull();
  });

  test.each<[string, string, number[], { index: number } | null]>([
    ["a listed path", "/m/brazil.mkv", [1], { index: 1 }],
    ["a path not in the list", "/elsewhere.mkv", [0, 2], null],
  ])("jump to %s", (_name, path, selection, reveal) => {
    setup({ entries: THREE.map(entry), selection: [0, 2], healthOpen: true });
    jumpToFileFlow(ctx, path);
    expect(ctx.state.selection).toEqual(selection);
    expect(ctx.state.reveal).toEqual(reveal);
    expect(ctx.state.healthOpen).toBe(false);
  });

  test.each<[string, Partial<MainState>, number]>([
    ["no entries loaded", { folder: "/m" }, 0],
    ["no folder", { entries: THREE.map(entry) }, 0],
    ["folder and entries", { folder: "/m", entries: THREE.map(entry) }, 1],
  ])("settings saved with %s", async (_name, initial, scans) => {
    setup({ ...initial, settingsOpen: true });
    const saved: AppSettings[] = [];
    ctx.hooks = { onSettingsSaved: (s) => saved.push(s) };
    const record = withKey("new");
    await settingsSavedFlow(ctx, record);
    expect(ctx.state.settings).toBe(record);
    expect(ctx.state.settingsOpen).toBe(false);
    expect(saved).toEqual([record]);
    expect(bridge.callsOf("scan_folder")).toHaveLength(scans);
    if (scans) expect(bridge.callsOf("preview_renames_tmdb")[0].args.tmdbApiKey).toBe("new");
  });
});

/** Calls of one command held back until the test settles them, in any order. */
interface Held {
  args: Args;
  resolve: (value: unknown) => void;
  reject: (error: unknown) => void;
}

type Args = Record<string, unknown>;

function holdWhen(cmd: string, when: (args: Args) => boolean, otherwise: (args: Args) => unknown): Held[] {
  const held: Held[] = [];
  bridge.answer(cmd, (args: Args) =>
    when(args) ? new Promise((resolve, reject) => held.push({ args, resolve, reject })) : otherwise(args),
  );
  return held;
}

const previewsOf = (args: Args) =>
  (args.paths as string[]).map((p) => ({
    ...preview(p.slice(p.lastIndexOf("/") + 1), "X (2000).mkv"),
    source_path: p,
  }));
const filesOf = (args: Args) => [video(`${String(args.path)}/one.mkv`), video(`${String(args.path)}/two.mkv`)];
/** Whether a call is about folder /a (a scan's path or a preview's first path). */
const fromA = (args: Args) => String(args.path ?? (args.paths as string[])[0]).startsWith("/a");

describe("an overtaken scan or file pick", () => {
  type Start = (c: FlowContext, where: "/a" | "/b") => Promise<void>;
  const byFolder: Start = (c, where) => {
    bridge.answer("plugin:dialog|open", where);
    return browseFolderFlow(c);
  };
  const byFiles: Start = (c, where) => {
    bridge.answer("plugin:dialog|open", [`${where}/picked.mkv`]);
    return browseFilesFlow(c);
  };

  test.each<[string, Start, "scan_folder" | "preview_renames_tmdb", "resolve" | "reject" | "empty", Start]>([
    ["a scan whose preview answers late", byFolder, "preview_renames_tmdb", "resolve", byFolder],
    ["a scan whose preview fails late", byFolder, "preview_renames_tmdb", "reject", byFolder],
    ["a scan whose file list answers late", byFolder, "scan_folder", "resolve", byFolder],
    ["a scan that finds no video late", byFolder, "scan_folder", "empty", byFolder],
    ["a scan whose file list fails late", byFolder, "scan_folder", "reject", byFolder],
    ["a scan overtaken by a file pick", byFolder, "preview_renames_tmdb", "resolve", byFiles],
    ["a file pick overtaken by a scan", byFiles, "preview_renames_tmdb", "resolve", byFolder],
    ["a file pick overtaken by a file pick", byFiles, "preview_renames_tmdb", "reject", byFiles],
  ])("%s leaves nothing behind", async (_name, first, slow, how, second) => {
    setup({ settings: withKey("k") });
    const scans = holdWhen("scan_folder", (a) => slow === "scan_folder" && fromA(a), filesOf);
    const previews = holdWhen("preview_renames_tmdb", (a) => slow === "preview_renames_tmdb" && fromA(a), previewsOf);
    const a = first(ctx, "/a");
    const held = slow === "scan_folder" ? scans : previews;
    await eventually(() => expect(held).toHaveLength(1));
    await second(ctx, "/b");
    const after = ctx.state;
    expect(after.folder).toBe("/b");
    expect(after.entries.every((e) => e.preview.source_path.startsWith("/b/"))).toBe(true);
    expect(after.busy).toBe("idle");

    if (how === "reject") held[0].reject("late failure");
    else if (how === "empty") held[0].resolve([]);
    else held[0].resolve(slow === "scan_folder" ? filesOf(held[0].args) : previewsOf(held[0].args));
    await a;
    // Not a single change: entries, selection, status, error, progress, busy, statistics and log as B left them.
    expect(ctx.state).toBe(after);
    const previewsOfA = bridge.callsOf("preview_renames_tmdb").filter((c) => fromA(c.args));
    expect(previewsOfA).toHaveLength(slow === "scan_folder" ? 0 : 1);
  });

  test.each<[string, (c: FlowContext) => Promise<void>]>([
    ["a scan", (c) => byFolder(c, "/a")],
    [
      "the rescan of a rename",
      (c) => {
        c.set({ entries: [entry(preview("a.mkv", "A (2001).mkv"))], selection: [0], folder: "/a" });
        bridge.answer("rename_files", [
          { source_path: "/a/a.mkv", success: true, error: null, new_path: null, nfo_written: false },
        ]);
        return renameFlow(c);
      },
    ],
  ])("%s that is overtaken leaves the busy state and the bar to the running one", async (_name, first) => {
    vi.useFakeTimers();
    setup({ settings: withKey("k") });
    const scans = holdWhen("scan_folder", (a) => !fromA(a), filesOf);
    const previews = holdWhen("preview_renames_tmdb", fromA, previewsOf);
    const a = first(ctx);
    await eventually(() => expect(previews).toHaveLength(1));
    const b = byFolder(ctx, "/b");
    await eventually(() => expect(scans).toHaveLength(1));
    previews[0].resolve(previewsOf(previews[0].args));
    await a;
    vi.advanceTimersByTime(PROGRESS_RESET_MS * 2);
    expect(ctx.state).toMatchObject({ busy: "scanning", status: "Scanning folder…", progress: 10, folder: "/b" });
    scans[0].resolve(filesOf(scans[0].args));
    await b;
    expect(ctx.state).toMatchObject({ busy: "idle", status: "Ready — 2 files found · 2 matched · 0 unmatched" });
    const scanned = ctx.state.log.map((l) => l.message).filter((m) => m.startsWith("Scanned"));
    expect(scanned).toEqual(["Scanned /b: 2 files, 2 matched"]);
  });

  test("a scan that a shortcut's rename overlapped still ends idle with its bar going back", async () => {
    vi.useFakeTimers();
    setup({ settings: withKey("k"), entries: THREE.map(entry), selection: [0], folder: "/m" });
    const previews = holdWhen("preview_renames_tmdb", fromA, previewsOf);
    bridge.answer("scan_folder", filesOf);
    bridge.reject("rename_files", "disk gone");
    const a = byFolder(ctx, "/a");
    await eventually(() => expect(previews).toHaveLength(1));
    runShortcut(ctx, "rename");
    await eventually(() => expect(ctx.state.error).toBe("disk gone"));
    previews[0].resolve(previewsOf(previews[0].args));
    await a;
    expect(ctx.state).toMatchObject({ busy: "idle", status: "Ready — 2 files found · 2 matched · 0 unmatched" });
    vi.advanceTimersByTime(PROGRESS_RESET_MS);
    expect(ctx.state.progress).toBe(0);
  });
});

describe("settings saved while a scan or file pick runs", () => {
  const byFolder = (c: FlowContext) => {
    bridge.answer("plugin:dialog|open", "/a");
    return browseFolderFlow(c);
  };
  const byFiles = (c: FlowContext) => {
    bridge.answer("plugin:dialog|open", ["/a/one.mkv", "/a/two.mkv"]);
    return browseFilesFlow(c);
  };
  /** Previews whose proposed name is the pattern they were built with. */
  const byPattern = (args: Args) =>
    (args.paths as string[]).map((p) => ({ ...preview(p.slice(p.lastIndexOf("/") + 1), String(args.pattern)), source_path: p }));

  test.each<[string, (c: FlowContext) => Promise<void>, "scan_folder" | "preview_renames_tmdb", string]>([
    ["a scan waiting for its file list", byFolder, "scan_folder", "Ready — 2 files found · 2 matched · 0 unmatched"],
    ["a scan waiting for its previews", byFolder, "preview_renames_tmdb", "Ready — 2 files found · 2 matched · 0 unmatched"],
    ["a file pick waiting for its previews", byFiles, "preview_renames_tmdb", "Ready — 2 files selected"],
  ])("%s runs again with the saved ones; its old answer is dropped", async (_name, first, slow, ready) => {
    setup({ settings: withKey("k") });
    let calls = 0;
    const held = holdWhen(slow, () => calls++ === 0, slow === "scan_folder" ? filesOf : byPattern);
    if (slow === "scan_folder") bridge.answer("preview_renames_tmdb", byPattern);
    else bridge.answer("scan_folder", filesOf);
    const a = first(ctx);
    await eventually(() => expect(held).toHaveLength(1));

    const saved = withKey("k", { naming_pattern: "{title} [{year}]" });
    await settingsSavedFlow(ctx, saved);
    const after = ctx.state;
    expect(after).toMatchObject({ settings: saved, folder: "/a", busy: "idle", status: ready });
    expect(after.entries.map((e) => e.preview.suggested_name)).toEqual(["{title} [{year}]", "{title} [{year}]"]);
    const sent = bridge.callsOf("preview_renames_tmdb").map((c) => c.args);
    expect(sent.at(-1)).toMatchObject({ paths: ["/a/one.mkv", "/a/two.mkv"], pattern: "{title} [{year}]" });

    held[0].resolve(slow === "scan_folder" ? filesOf(held[0].args) : byPattern(held[0].args));
    await a;
    expect(ctx.state).toBe(after);
    if (slow === "scan_folder") expect(sent.map((s) => s.pattern)).toEqual(["{title} [{year}]"]);
    else expect(sent.map((s) => s.pattern)).toEqual(["{title} ({year})", "{title} [{year}]"]);
  });

  test("a scan that has ended is not run again: with entries the folder is scanned once more", async () => {
    setup({ settings: withKey("k") });
    bridge.answer("scan_folder", filesOf);
    bridge.answer("preview_renames_tmdb", byPattern);
    await byFiles(ctx);
    await settingsSavedFlow(ctx, withKey("k", { naming_pattern: "{title}" }));
    expect(bridge.callsOf("scan_folder").map((c) => c.args)).toEqual([{ path: "/a" }]);
    expect(ctx.state.status).toBe("Ready — 2 files found · 2 matched · 0 unmatched");
  });
});
