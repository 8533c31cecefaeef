/*
 * Turns JSON values into the rename records through the shared read_record helper. Each reader
 * lists its field names in a table, and a callback assigns the value found at a table index to the
 * matching member. read_rename_job reuses read_nfo_meta for its optional metadata, and
 * read_rename_jobs applies read_rename_job to each list element.
 */
#include "records.hpp"

namespace zvn {

Result<NfoMeta> read_nfo_meta(const Json& value) {
  // The positions in this table are the case numbers below, so adding or moving a field means
  // moving its case too. The true flag is set only on the field read with read_optional.
  static constexpr FieldSpec fields[] = {{"title"},  {"year"},     {"plot"}, {"rating"},  {"runtime"},
                                         {"genres"}, {"director"}, {"cast"}, {"tmdb_id"}, {"poster_url", true}};
  NfoMeta m;
  auto st = read_record(value, "NfoMeta", fields, [&](std::size_t i, const Json& v) -> Status {
    switch (i) {
      case 0: return assign(m.title, read_string(v));
      case 1: return assign(m.year, read_string(v));
      case 2: return assign(m.plot, read_string(v));
      case 3: return assign(m.rating, read_f64(v));
      case 4: return assign(m.runtime, read_u32(v));
      case 5: return assign(m.genres, read_string_list(v));
      case 6: return assign(m.director, read_string(v));
      case 7: return assign(m.cast, read_string_list(v));
      case 8: return assign(m.tmdb_id, read_u64(v));
      default: return assign(m.poster_url, read_optional(v, read_string));
    }
  });
  // On failure the partly filled record is discarded, and only the error text is returned.
  if (!st) return fail(std::move(st.error()));
  return m;
}

Result<RenameJob> read_rename_job(const Json& value) {
  static constexpr FieldSpec fields[] = {{"source_path"}, {"target_name"}, {"nfo_meta", true}};
  RenameJob job;
  auto st = read_record(value, "RenameJob", fields, [&](std::size_t i, const Json& v) -> Status {
    switch (i) {
      case 0: return assign(job.source_path, read_string(v));
      case 1: return assign(job.target_name, read_string(v));
      default: return assign(job.nfo_meta, read_optional(v, read_nfo_meta));
    }
  });
  if (!st) return fail(std::move(st.error()));
  return job;
}

Result<std::vector<RenameJob>> read_rename_jobs(const Json& value) {
  return read_list<RenameJob>(value, read_rename_job);
}

}  // namespace zvn
