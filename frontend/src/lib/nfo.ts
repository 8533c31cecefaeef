// Display text of a film's NFO data; nothing is escaped (not the file the
// back end writes), but characters that XML 1.0 does not allow are left out
// as the written file leaves them out.
import type { NfoMeta } from "./records";

function isXmlChar(c: number): boolean {
  return (
    c === 0x9 ||
    c === 0xa ||
    c === 0xd ||
    (c >= 0x20 && c <= 0xd7ff) ||
    (c >= 0xe000 && c <= 0xfffd) ||
    (c >= 0x10000 && c <= 0x10ffff)
  );
}

// The text without the characters XML leaves out; a lone surrogate is one.
function xmlText(text: string): string {
  let out = "";
  for (const ch of text) {
    if (isXmlChar(ch.codePointAt(0) ?? 0)) out += ch;
  }
  return out;
}

export function buildNfoXmlText(meta: NfoMeta): string {
  const genres = meta.genres.slice(0, 5).map(xmlText);
  const cast = meta.cast.slice(0, 10).map(xmlText);
  return [
    '<?xml version="1.0" encoding="UTF-8"?>',
    "<movie>",
    `  <title>${xmlText(meta.title)}</title>`,
    `  <year>${xmlText(meta.year)}</year>`,
    `  <rating>${meta.rating.toFixed(1)}</rating>`,
    `  <runtime>${meta.runtime} min</runtime>`,
    `  <genres>${genres.join(", ")}</genres>`,
    `  <plot>${xmlText(meta.plot)}</plot>`,
    `  <director>${xmlText(meta.director)}</director>`,
    `  <cast>${cast.join(", ")}</cast>`,
    `  <tmdbid>${meta.tmdb_id}</tmdbid>`,
    "  <art>",
    "  </art>",
    "</movie>",
  ].join("\n");
}
