import { expect, test } from "vitest";
import { buildNfoXmlText } from "./nfo";
import type { NfoMeta } from "./records";

test("fourteen lines, first five genres, first ten cast names, rating to one decimal, nothing escaped", () => {
  const meta: NfoMeta = {
    title: "Tom & Jerry <Uncut>",
    year: "UNKNOWN",
    plot: 'A "cat" & a mouse',
    rating: 7,
    runtime: 95,
    genres: ["A", "B", "C", "D", "E", "F"],
    director: "Jane O'Neil",
    cast: ["c1", "c2", "c3", "c4", "c5", "c6", "c7", "c8", "c9", "c10", "c11"],
    tmdb_id: 18446744073709,
    poster_url: "https://img/p.jpg",
  };
  expect(buildNfoXmlText(meta).split("\n")).toEqual([
    '<?xml version="1.0" encoding="UTF-8"?>',
    "<movie>",
    "  <title>Tom & Jerry <Uncut></title>",
    "  <year>UNKNOWN</year>",
    "  <rating>7.0</rating>",
    "  <runtime>95 min</runtime>",
    "  <genres>A, B, C, D, E</genres>",
    '  <plot>A "cat" & a mouse</plot>',
    "  <director>Jane O'Neil</director>",
    "  <cast>c1, c2, c3, c4, c5, c6, c7, c8, c9, c10</cast>",
    "  <tmdbid>18446744073709</tmdbid>",
    "  <art>",
    "  </art>",
    "</movie>",
  ]);
});

test.each([
  [7.86, "7.9"],
  [0, "0.0"],
  [10, "10.0"],
])("rating %s shows as %s", (rating, text) => {
  const meta: NfoMeta = {
    title: "", year: "", plot: "", rating, runtime: 0, genres: [], director: "", cast: [], tmdb_id: 1,
    poster_url: null,
  };
  const lines = buildNfoXmlText(meta).split("\n");
  expect(lines[4]).toBe(`  <rating>${text}</rating>`);
  expect(lines[6]).toBe("  <genres></genres>");
  expect(lines).toHaveLength(14);
});

test("characters that XML does not allow are left out of every text field, the others stay", () => {
  const hostile = "A\u0001B\u000bC\u0000D\u001fE\ufffeF\uffffG\ud800H\udfffI";
  const kept = "\t\n\r \u00e9\ud7ff\ue000\ufffd\ud83c\udfac";
  const meta: NfoMeta = {
    title: hostile + kept,
    year: "19\u00089\u00079",
    plot: hostile,
    rating: 5,
    runtime: 90,
    genres: ["Dra\u0002ma", "\uffff"],
    director: "Jo\u000cn",
    cast: ["An\u001bna", "\ud800"],
    tmdb_id: 1,
    poster_url: null,
  };
  const text = buildNfoXmlText(meta);
  expect(text).toContain(`  <title>ABCDEFGHI${kept}</title>`);
  expect(text).toContain("  <year>1999</year>");
  expect(text).toContain("  <plot>ABCDEFGHI</plot>");
  expect(text).toContain("  <genres>Drama, </genres>");
  expect(text).toContain("  <director>Jon</director>");
  expect(text).toContain("  <cast>Anna, </cast>");
  expect([...text].every((ch) => {
    const c = ch.codePointAt(0) ?? 0;
    return c === 9 || c === 10 || c === 13 || (c >= 0x20 && c <= 0xd7ff) || (c >= 0xe000 && c <= 0xfffd) || c >= 0x10000;
  })).toBe(true);
});
