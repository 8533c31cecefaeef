/*
 * Builds each record as a JSON object with one member per field, in a fixed order. Absent optional
 * fields become null. A preview's metadata is nested through the NfoMeta builder, or set to null
 * when absent.
 */
#include "support/record_trees.hpp"

namespace zvn {

Json to_json(const NfoMeta& m) {
  Json j = Json::object();
  j["title"] = m.title;
  j["year"] = m.year;
  j["plot"] = m.plot;
  j["rating"] = m.rating;
  j["runtime"] = m.runtime;
  j["genres"] = m.genres;
  j["director"] = m.director;
  j["cast"] = m.cast;
  j["tmdb_id"] = m.tmdb_id;
  j["poster_url"] = optional_json(m.poster_url);
  return j;
}

Json to_json(const RenamePreview& p) {
  Json j = Json::object();
  j["source_path"] = p.source_path;
  j["original_name"] = p.original_name;
  j["suggested_name"] = p.suggested_name;
  j["clean_query"] = p.clean_query;
  j["detected_year"] = optional_json(p.detected_year);
  j["tmdb_id"] = optional_json(p.tmdb_id);
  j["confidence"] = p.confidence;
  j["nfo_meta"] = p.nfo_meta ? to_json(*p.nfo_meta) : Json(nullptr);
  return j;
}

}  // namespace zvn
