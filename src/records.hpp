// Records that cross units: the film metadata, the rename proposal and the
// rename job with its result.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/json_read.hpp"

namespace zvn {

struct NfoMeta {
  std::string title;
  std::string year;
  std::string plot;
  // rating is read as a JSON float and runtime as a 32-bit unsigned number, while year stays text.
  double rating = 0.0;
  std::uint32_t runtime = 0;
  std::vector<std::string> genres;
  std::string director;
  std::vector<std::string> cast;
  std::uint64_t tmdb_id = 0;
  std::optional<std::string> poster_url;
};

struct RenamePreview {
  std::string source_path;
  std::string original_name;
  std::string suggested_name;
  std::string clean_query;
  std::optional<std::string> detected_year;
  std::optional<std::uint64_t> tmdb_id;
  std::uint8_t confidence = 0;
  std::optional<NfoMeta> nfo_meta;
};

// target_name is a file name placed in the source's own folder. When nfo_meta is present, it may
// be written beside the renamed file.
struct RenameJob {
  std::string source_path;
  std::string target_name;
  std::optional<NfoMeta> nfo_meta;
};

// As run_rename_job fills it, error is set only when success is false, and new_path only on
// success.
struct RenameResult {
  std::string source_path;
  bool success = false;
  std::optional<std::string> error;
  std::optional<std::string> new_path;
  bool nfo_written = false;
};

// Each reader returns the error text instead of a partly filled record.
Result<NfoMeta> read_nfo_meta(const Json& value);
Result<RenameJob> read_rename_job(const Json& value);
Result<std::vector<RenameJob>> read_rename_jobs(const Json& value);

}  // namespace zvn
