/*
 * Turns the command records into JSON through chained JsonWriter calls. Each record becomes one
 * object with its keys in a fixed order, lists go through the span template of answers.hpp as
 * arrays, and nested records call the matching overload. The text goes straight into the writer's
 * output, with no intermediate value tree.
 */
#include "answers.hpp"

namespace zvn {

void write_json(JsonWriter& out, const VideoFile& f) {
  out.begin_object()
      .member("path", f.path)
      .member("filename", f.filename)
      .member("stem", f.stem)
      .member("ext", f.ext)
      .member("size_bytes", f.size_bytes)
      .end_object();
}

void write_json(JsonWriter& out, const VideoFileList& list) {
  // A list is written as a bare array of its files, not as an object with a files member.
  write_json(out, std::span<const VideoFile>(list.files));
}

void write_json(JsonWriter& out, const NfoMeta& m) {
  // Small counters are passed as std::uint64_t, here runtime and below confidence and count, so
  // member() gets the same integer type whatever the field's own width.
  out.begin_object()
      .member("title", m.title)
      .member("year", m.year)
      .member("plot", m.plot)
      .member("rating", m.rating)
      .member("runtime", std::uint64_t{m.runtime})
      .member("genres", m.genres)
      .member("director", m.director)
      .member("cast", m.cast)
      .member("tmdb_id", m.tmdb_id)
      .member("poster_url", m.poster_url)
      .end_object();
}

void write_json(JsonWriter& out, const RenamePreview& p) {
  out.begin_object()
      .member("source_path", p.source_path)
      .member("original_name", p.original_name)
      .member("suggested_name", p.suggested_name)
      .member("clean_query", p.clean_query)
      .member("detected_year", p.detected_year)
      .member("tmdb_id", p.tmdb_id)
      .member("confidence", std::uint64_t{p.confidence})
      .key("nfo_meta");
  // The key is written before the branch, so nfo_meta is always present: an object when the
  // preview has metadata, JSON null otherwise.
  if (p.nfo_meta) {
    write_json(out, *p.nfo_meta);
  } else {
    out.null();
  }
  out.end_object();
}

void write_json(JsonWriter& out, const HealthIssue& issue) {
  out.begin_object().member("kind", issue.kind).member("path", issue.path).member("detail", issue.detail).end_object();
}

void write_json(JsonWriter& out, const CollectionHealth& health) {
  // The total comes first, then the issues as an array of objects.
  out.begin_object().member("total_files", health.total_files).key("issues");
  write_json(out, std::span<const HealthIssue>(health.issues));
  out.end_object();
}

void write_json(JsonWriter& out, const RenameResult& r) {
  out.begin_object()
      .member("source_path", r.source_path)
      .member("success", r.success)
      .member("error", r.error)
      .member("new_path", r.new_path)
      .member("nfo_written", r.nfo_written)
      .end_object();
}

void write_json(JsonWriter& out, const SmartMatchResult& m) {
  out.begin_object()
      .member("title", m.title)
      .member("year", m.year)
      .member("confidence", std::uint64_t{m.confidence})
      .member("source", m.source)
      .end_object();
}

void write_json(JsonWriter& out, const SearchHit& hit) {
  out.begin_object()
      .member("id", hit.id)
      .member("title", hit.title)
      .member("year", hit.year)
      .member("rating", hit.rating)
      .end_object();
}

void write_json(JsonWriter& out, const Artwork& artwork) {
  out.begin_object().member("posters", artwork.posters).member("backdrops", artwork.backdrops).end_object();
}

void write_json(JsonWriter& out, const PatternEntry& entry) {
  // The field is_protected goes out under the key "protected".
  out.begin_object()
      .member("count", std::uint64_t{entry.count})
      .member("active", entry.active)
      .member("protected", entry.is_protected)
      .member("pending", entry.pending)
      .end_object();
}

void write_json(JsonWriter& out, const AllPatterns& patterns) {
  out.begin_object();
  // One key per word, in the map's iteration order; each value is that word's entry object.
  for (const auto& [word, entry] : patterns.words) {
    out.key(word);
    write_json(out, entry);
  }
  out.end_object();
}

}  // namespace zvn
