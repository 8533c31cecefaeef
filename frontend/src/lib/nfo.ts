// Display text of a film's NFO data; nothing is escaped (not the file the
// back end writes).
import type { NfoMeta } from "./records";

export function buildNfoXmlText(meta: NfoMeta): string {
  return [
    '<?xml version="1.0" encoding="UTF-8"?>',
    "<movie>",
    `  <title>${meta.title}</title>`,
    `  <year>${meta.year}</year>`,
    `  <rating>${meta.rating.toFixed(1)}</rating>`,
    `  <runtime>${meta.runtime} min</runtime>`,
    `  <genres>${meta.genres.slice(0, 5).join(", ")}</genres>`,
    `  <plot>${meta.plot}</plot>`,
    `  <director>${meta.director}</director>`,
    `  <cast>${meta.cast.slice(0, 10).join(", ")}</cast>`,
    `  <tmdbid>${meta.tmdb_id}</tmdbid>`,
    "  <art>",
    "  </art>",
    "</movie>",
  ].join("\n");
}
