import { describe, expect, test } from "vitest";
import { buildRenameJobs, filterEntryIndices, hasRenameJobs, logTimestamp, toPreviewEntries } from "./entries";
import type { NfoMeta, PreviewEntry, RenamePreview } from "./records";

const meta: NfoMeta = {
  title: "Heat", year: "1995", plot: "", rating: 7.9, runtime: 170, genres: [], director: "",
  cast: [], tmdb_id: 949, poster_url: null,
};

function preview(original: string, suggested: string, extra: Partial<RenamePreview> = {}): RenamePreview {
  return {
    source_path: `/m/${original}`, original_name: original, suggested_name: suggested, clean_query: "",
    detected_year: null, tmdb_id: null, confidence: 0, nfo_meta: null, ...extra,
  };
}

describe("toPreviewEntries", () => {
  test("status tells whether the name changes, not whether TMDB knew the film", () => {
    const entries = toPreviewEntries([
      preview("Heat.1995.mkv", "Heat (1995).mkv", { tmdb_id: 949, nfo_meta: meta }),
      preview("Heat (1995).mkv", "Heat (1995).mkv", { tmdb_id: 949, nfo_meta: meta }),
      preview("x.mkv", "X.mkv"),
    ]);
    expect(entries.map((e) => e.status)).toEqual(["found", "not_found", "found"]);
    expect(entries[0].tmdbId).toBe(949);
    expect(entries[1].tmdbId).toBe(949);
    expect("tmdbId" in entries[2]).toBe(false);
  });

  test("keeps the id 0 and the order", () => {
    const entries = toPreviewEntries([preview("b.mkv", "B.mkv", { tmdb_id: 0 }), preview("a.mkv", "A.mkv")]);
    expect(entries[0].tmdbId).toBe(0);
    expect(entries.map((e) => e.preview.original_name)).toEqual(["b.mkv", "a.mkv"]);
  });
});

describe("filterEntryIndices", () => {
  const entries: PreviewEntry[] = [
    { preview: preview("The.Matrix.1999.mkv", "The Matrix (1999).mkv"), status: "found" },
    { preview: preview("heat.mkv", "heat.mkv"), status: "not_found" },
    { preview: preview("Alien.mkv", "Alien (1979).mkv"), status: "skipped" },
    { preview: preview("matrix.reloaded.mkv", "matrix.reloaded.mkv"), status: "not_found" },
  ];
  const cases: [string, PreviewEntry["status"] | "all", string, number[]][] = [
    ["all, no search", "all", "", [0, 1, 2, 3]],
    ["a search of spaces matches all", "all", "   ", [0, 1, 2, 3]],
    ["capitals match mixed case", "all", "MATRIX", [0, 3]],
    ["search is trimmed", "all", "  alien ", [2]],
    ["matches the suggested name too", "all", "(1979)", [2]],
    ["status filter", "not_found", "", [1, 3]],
    ["status and search together", "not_found", "Matrix", [3]],
    ["skipped", "skipped", "", [2]],
    ["nothing matches", "found", "heat", []],
  ];
  test.each(cases)("%s", (_name, filter, search, expected) => {
    expect(filterEntryIndices(entries, filter, search)).toEqual(expected);
  });
  test("an empty list gives no indices", () => {
    expect(filterEntryIndices([], "all", "")).toEqual([]);
  });
});

describe("buildRenameJobs", () => {
  test("only found entries whose name changes, in the given order, nfo_meta or null", () => {
    const entries: PreviewEntry[] = [
      { preview: preview("b.mkv", "B (2001).mkv", { nfo_meta: meta }), status: "found" },
      // An override may mark an entry found while its names are equal.
      { preview: preview("same.mkv", "same.mkv", { nfo_meta: meta }), status: "found" },
      { preview: preview("c.mkv", "C.mkv"), status: "not_found" },
      { preview: preview("d.mkv", "D.mkv"), status: "skipped" },
      { preview: preview("a.mkv", "A.mkv"), status: "found" },
    ];
    expect(buildRenameJobs(entries)).toStrictEqual([
      { source_path: "/m/b.mkv", target_name: "B (2001).mkv", nfo_meta: meta },
      { source_path: "/m/a.mkv", target_name: "A.mkv", nfo_meta: null },
    ]);
    expect(hasRenameJobs(entries)).toBe(true);
  });

  test.each<[string, PreviewEntry[]]>([
    ["no entries", []],
    ["found with equal names", [{ preview: preview("a.mkv", "a.mkv"), status: "found" }]],
    ["not_found only", [{ preview: preview("a.mkv", "A.mkv"), status: "not_found" }]],
  ])("hasRenameJobs is false for %s", (_name, entries) => {
    expect(buildRenameJobs(entries)).toEqual([]);
    expect(hasRenameJobs(entries)).toBe(false);
  });
});

test("logTimestamp is the locale's time of day", () => {
  const at = new Date(2026, 0, 2, 13, 4, 5);
  expect(logTimestamp(at)).toBe(at.toLocaleTimeString());
  expect(logTimestamp()).toMatch(/\d/);
});
