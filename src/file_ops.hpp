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

CommandResult scan_folder(const std::string& path);
CommandResult preview_renames(const std::vector<std::string>& paths, const std::vector<std::string>& learned_filters,
                              const std::string& pattern);

}  // namespace zvn
