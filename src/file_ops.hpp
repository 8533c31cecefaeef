// File-name analysis (title, year, naming pattern, sanitising), the folder
// scan and the local preview.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "commands.hpp"
#include "records.hpp"

namespace zvn {

// ---- File-name analysis ----

std::optional<std::string> extract_year(std::string_view stem);
std::string clean_title(std::string_view stem, std::span<const std::string> words);
std::string apply_naming_pattern(std::string_view title, std::string_view year, std::string_view pattern,
                                 std::string_view extension);
std::string sanitize_filename(std::string_view name);

// ---- Folder scan and local preview ----

inline constexpr std::array<std::string_view, 16> VIDEO_EXTENSIONS = {
    "mp4", "mkv", "avi", "mov", "wmv", "flv", "m4v", "ts", "m2ts", "mpg", "mpeg", "divx", "xvid", "webm", "rmvb", "3gp"};

// Byte-for-byte membership in VIDEO_EXTENSIONS (callers lower-case first).
bool is_video_extension(std::string_view extension);

// A path that can be previewed: it has a file name, a stem and an extension
// (possibly empty); `extension` is lower-cased.
struct EligiblePath {
  std::string file_name;
  std::string stem;
  std::string extension;
};
std::optional<EligiblePath> eligible_path(std::string_view path);

RenamePreview build_local_preview(std::string_view path, std::string_view file_name, std::string_view stem,
                                  std::string_view extension, std::span<const std::string> learned_filters,
                                  std::string_view pattern);

CommandResult scan_folder(const std::string& path);
CommandResult preview_renames(const std::vector<std::string>& paths, const std::vector<std::string>& learned_filters,
                              const std::string& pattern);

}  // namespace zvn
