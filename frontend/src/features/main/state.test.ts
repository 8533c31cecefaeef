import { expect, test } from "vitest";
import { filterEntryIndices } from "../../lib/entries";
import type { EntryFilter, PreviewEntry } from "../../lib/records";
import { searchableNames, visibleIndicesOf } from "./state";

const entries: PreviewEntry[] = [
  ["Alien.1979.mkv", "Alien (1979).mkv", "found"],
  ["Heat (1995).mkv", "Heat (1995).mkv", "not_found"],
  ["BRAZIL.mkv", "Brazil (1985).mkv", "found"],
  ["odd.mkv", "Odd.mkv", "skipped"],
].map(([original_name, suggested_name, status]) => ({
  preview: {
    source_path: `/m/${original_name}`,
    original_name,
    suggested_name,
    clean_query: "",
    detected_year: null,
    tmdb_id: null,
    confidence: 0,
    nfo_meta: null,
  },
  status: status as PreviewEntry["status"],
}));

test("the cached search gives the indices of filterEntryIndices", () => {
  const names = searchableNames(entries);
  const filters: EntryFilter[] = ["all", "found", "not_found", "skipped"];
  for (const filter of filters) {
    for (const search of ["", "   ", "brazil", " ALIEN ", "(19", "1985)", "zzz", ".MKV"]) {
      expect(visibleIndicesOf(names, filter, search), `${filter} / "${search}"`).toEqual(
        filterEntryIndices(entries, filter, search),
      );
    }
  }
});
