import { afterEach, beforeEach, describe, expect, test } from "vitest";
import { installFakeBridge, type FakeBridge } from "../test/fakeBridge";
import * as commands from "./commands";
import { invoke } from "./bridge";
import type { AppSettings, RenameJob } from "./records";

const settings: AppSettings = {
  tmdb_api_key: "",
  tmdb_image_limit: 40,
  naming_pattern: "",
  generate_nfo: false,
  media_server: null,
  color_mode: "dark",
  crash_diagnostics_enabled: false,
};
const job: RenameJob = { source_path: "/m/a.mkv", target_name: "A (2000).mkv", nfo_meta: null };

let bridge: FakeBridge;
beforeEach(() => {
  bridge = installFakeBridge();
});
afterEach(() => bridge.uninstall());

describe("wrappers send each command with its argument object exactly", () => {
  const cases: [string, () => Promise<unknown>, string, Record<string, unknown>][] = [
    ["capture_exception with context", () => commands.captureException("boom", "at X"), "capture_exception", { message: "boom", context: "at X" }],
    ["capture_exception without context", () => commands.captureException("boom"), "capture_exception", { message: "boom" }],
    ["update_crash_diagnostics", () => commands.updateCrashDiagnostics(settings), "update_crash_diagnostics", { settings }],
    ["scan_health", () => commands.scanHealth("/m"), "scan_health", { path: "/m" }],
    ["get_active_filters", () => commands.getActiveFilters(), "get_active_filters", {}],
    ["all_patterns", () => commands.allPatterns(), "all_patterns", {}],
    ["confirm_promotion", () => commands.confirmPromotion("yts"), "confirm_promotion", { word: "yts" }],
    ["reject_promotion", () => commands.rejectPromotion("yts"), "reject_promotion", { word: "yts" }],
    ["add_protected", () => commands.addProtected("yts"), "add_protected", { word: "yts" }],
    ["remove_protected", () => commands.removeProtected("yts"), "remove_protected", { word: "yts" }],
    ["add_manual", () => commands.addManual("yts"), "add_manual", { word: "yts" }],
    ["remove_filter", () => commands.removeFilter("yts"), "remove_filter", { word: "yts" }],
    ["rename_files", () => commands.renameFiles([job]), "rename_files", { jobs: [job] }],
    ["save_correction", () => commands.saveCorrection("a.2000", 603), "save_correction", { rawStem: "a.2000", tmdbId: 603 }],
    ["scan_folder", () => commands.scanFolder("/m"), "scan_folder", { path: "/m" }],
    ["preview_renames", () => commands.previewRenames(["/m/a.mkv"], ["yts"], "{title}"), "preview_renames", { paths: ["/m/a.mkv"], learnedFilters: ["yts"], pattern: "{title}" }],
    ["preview_renames_tmdb", () => commands.previewRenamesTmdb(["/m/a.mkv"], [], "{title}", "k"), "preview_renames_tmdb", { paths: ["/m/a.mkv"], learnedFilters: [], pattern: "{title}", tmdbApiKey: "k" }],
    ["set_default_folder", () => commands.setDefaultFolder("/m"), "set_default_folder", { path: "/m" }],
    ["get_default_folder", () => commands.getDefaultFolder(), "get_default_folder", {}],
    ["undo_last", () => commands.undoLast(), "undo_last", {}],
    ["clean_folders", () => commands.cleanFolders("/m"), "clean_folders", { path: "/m" }],
    ["get_settings", () => commands.getSettings(), "get_settings", {}],
    ["save_settings", () => commands.saveSettings(settings), "save_settings", { settings }],
    ["refresh_media_server", () => commands.refreshMediaServer(), "refresh_media_server", {}],
    ["tmdb_search with a year", () => commands.tmdbSearch("Heat", "1995"), "tmdb_search", { query: "Heat", year: "1995" }],
    ["tmdb_search with an empty year", () => commands.tmdbSearch("Heat", ""), "tmdb_search", { query: "Heat" }],
    ["tmdb_search without a year", () => commands.tmdbSearch("Heat"), "tmdb_search", { query: "Heat" }],
    ["tmdb_images", () => commands.tmdbImages(603), "tmdb_images", { movieId: 603 }],
    ["folder pick", () => commands.pickFolder(), "plugin:dialog|open", { options: { directory: true, multiple: false } }],
    ["file pick", () => commands.pickFiles(), "plugin:dialog|open", { options: { directory: false, multiple: true } }],
    ["open_url", () => commands.openUrl("https://www.themoviedb.org/"), "plugin:opener|open_url", { url: "https://www.themoviedb.org/" }],
  ];
  test.each(cases)("%s", async (_name, call, cmd, args) => {
    bridge.answer(cmd, null);
    await call();
    expect(bridge.calls).toHaveLength(1);
    expect(bridge.calls[0].cmd).toBe(cmd);
    // Strict: a key left undefined must not be in the object at all.
    expect(bridge.calls[0].args).toStrictEqual(args);
  });
});

test("a wrapper resolves with the answer as it came", async () => {
  const previews = [{ source_path: "/m/a.mkv" }];
  bridge.answer("preview_renames", previews);
  await expect(commands.previewRenames([], [], "")).resolves.toBe(previews);
});

describe("rejections arrive as text, unchanged", () => {
  test.each([
    ["a text", "not a directory: /nope", "not a directory: /nope"],
    ["an Error", new Error("socket closed"), "socket closed"],
    ["a number", 42, "42"],
  ])("%s", async (_name, error, text) => {
    bridge.reject("scan_folder", error);
    await expect(commands.scanFolder("/nope")).rejects.toBe(text);
  });

  test.each(["set_default_folder", "get_default_folder", "undo_last", "clean_folders"])(
    "%s is rejected by the shell with its name",
    async (cmd) => {
      const call = {
        set_default_folder: () => commands.setDefaultFolder("/m"),
        get_default_folder: () => commands.getDefaultFolder(),
        undo_last: () => commands.undoLast(),
        clean_folders: () => commands.cleanFolders("/m"),
      }[cmd]!;
      await expect(call()).rejects.toBe(`Command ${cmd} not found`);
    },
  );

  test("an invoke function that throws at once still gives a rejection", async () => {
    bridge.answer("scan_folder", () => {
      throw "bad call";
    });
    await expect(commands.scanFolder("/m")).rejects.toBe("bad call");
  });
});

test("without the shell's bridge a call rejects with a clear text", async () => {
  bridge.uninstall();
  await expect(invoke("get_settings")).rejects.toMatch(/bridge is not available.*get_settings/);
});

describe("the preview command is chosen by the trimmed TMDB key", () => {
  const cases = [
    { name: "a key", key: "abc", pattern: "{title}", cmd: "preview_renames_tmdb", sentKey: "abc", sentPattern: "{title}" },
    { name: "a key with blanks is trimmed", key: "  abc \n", pattern: "", cmd: "preview_renames_tmdb", sentKey: "abc", sentPattern: "{title} ({year})" },
    { name: "blanks only", key: "   ", pattern: "{title}", cmd: "preview_renames", sentKey: undefined, sentPattern: "{title}" },
    { name: "no key, empty pattern", key: "", pattern: "", cmd: "preview_renames", sentKey: undefined, sentPattern: "{title} ({year})" },
  ];
  test.each(cases)("$name", async ({ key, pattern, cmd, sentKey, sentPattern }) => {
    bridge.answer(cmd, []);
    await commands.previewFor(["/m/a.mkv"], ["yts"], { tmdb_api_key: key, naming_pattern: pattern });
    const expected: Record<string, unknown> = { paths: ["/m/a.mkv"], learnedFilters: ["yts"], pattern: sentPattern };
    if (sentKey !== undefined) expected.tmdbApiKey = sentKey;
    expect(bridge.calls).toStrictEqual([{ cmd, args: expected }]);
  });

  test("learned words are fetched first; their failure gives an empty list", async () => {
    bridge.reject("get_active_filters", "unreadable");
    bridge.answer("preview_renames", []);
    await commands.previewWithLearnedFilters(["/m/a.mkv"], { tmdb_api_key: "", naming_pattern: "{title}" });
    expect(bridge.calls.map((c) => c.cmd)).toEqual(["get_active_filters", "preview_renames"]);
    expect(bridge.calls[1].args.learnedFilters).toEqual([]);

    bridge.answer("get_active_filters", ["rarbg"]);
    await commands.previewWithLearnedFilters(["/m/a.mkv"], { tmdb_api_key: "", naming_pattern: "{title}" });
    expect(bridge.calls[3].args.learnedFilters).toEqual(["rarbg"]);
  });

  test("a failing preview rejects with its text", async () => {
    bridge.answer("get_active_filters", []);
    bridge.reject("preview_renames_tmdb", "invalid args `paths` for command `preview_renames_tmdb`: x");
    await expect(
      commands.previewWithLearnedFilters([], { tmdb_api_key: "k", naming_pattern: "" }),
    ).rejects.toBe("invalid args `paths` for command `preview_renames_tmdb`: x");
  });
});
