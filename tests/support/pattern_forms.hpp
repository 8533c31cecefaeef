// The file-name analyses done pattern by pattern with the regular-expression
// engine: the references that the product's fast forms must agree with.
// Tests, benchmarks and fuzz targets link them; the product does not.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace zvn {

// The year as YEAR_PATTERN finds it.
std::optional<std::string> extract_year_by_patterns(std::string_view stem);

// The title as the year tail, tag, word, bracket-group and white-space
// patterns leave it.
std::string clean_title_by_patterns(std::string_view stem, std::span<const std::string> words);

// The file name as the forbidden-character and space-run patterns leave it.
std::string sanitize_filename_by_patterns(std::string_view name);

// The duplicate key with the year cut made by HEALTH_YEAR_PATTERN itself.
std::string duplicate_key_by_pattern(std::string_view stem);

}  // namespace zvn
