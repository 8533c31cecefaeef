// Renaming of video files and the .nfo files written beside them.
#pragma once

#include <string>
#include <vector>

#include "nfo.hpp"
#include "platform/result.hpp"
#include "records.hpp"

namespace zvn {

inline constexpr std::string_view SOURCE_NOT_FOUND = "Source file not found";

// "Target already exists: {path}": the job would have replaced another file.
std::string target_exists_text(std::string_view path);

// "Target name has nothing before its extension: {target_name}": the name
// would hide the file.
std::string empty_stem_text(std::string_view target_name);

// Renames `from` to `to` without ever replacing an existing entry at `to`.
// When `to` is `from` itself (the same file), nothing changes and it succeeds.
// Failures are "{} (os error {})" texts or target_exists_text.
Status move_without_replace(const std::string& from, const std::string& to);

// One job: existence, new path, rename, then the .nfo file when asked for.
// `renamed` collects the entries the call's jobs renamed; no .nfo write
// replaces one of them.
RenameResult run_rename_job(const RenameJob& job, bool generate_nfo, RenamedFiles& renamed);

// The jobs in order, one result each; a .nfo file only with `generate_nfo`.
std::vector<RenameResult> rename_files(const std::vector<RenameJob>& jobs, bool generate_nfo);

}  // namespace zvn
