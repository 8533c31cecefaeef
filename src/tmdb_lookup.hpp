// The TMDB-backed preview: query variants, the lookup with its cache and
// deadline, and the confidence of a match.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app.hpp"
#include "records.hpp"
#include "tmdb_client.hpp"

namespace zvn {

struct QueryVariant {
  std::string query;
  std::optional<std::string> year;

  bool operator==(const QueryVariant&) const = default;
};

inline constexpr std::array<std::pair<std::uint32_t, std::string_view>, 13> ROMAN_NUMERALS = {{
    {1000, "M"}, {900, "CM"}, {500, "D"}, {400, "CD"}, {100, "C"}, {90, "XC"}, {50, "L"},
    {40, "XL"}, {10, "X"}, {9, "IX"}, {5, "V"}, {4, "IV"}, {1, "I"},
}};

inline constexpr std::chrono::milliseconds LOOKUP_DEADLINE{5000};

std::string to_roman_numerals(std::string_view query);
std::vector<QueryVariant> build_query_variants(std::string_view clean_title, const std::optional<std::string>& year);
std::uint8_t title_confidence(std::string_view clean_query, const std::optional<std::string>& detected_year,
                              const TmdbMatch& match);

// Searches the variants in order until one finds a film, then fetches its
// details. Past the deadline the lookup is abandoned and nothing is cached.
std::optional<TmdbMatch> lookup_tmdb_match(TmdbClient& client, std::string_view query,
                                           const std::optional<std::string>& year,
                                           std::chrono::steady_clock::time_point deadline);

// The preview of each eligible path, in the order given: the local one, or
// the film's when a lookup finds one. Without a key nothing is looked up.
std::vector<RenamePreview> preview_renames_tmdb(const AppHandle& app, std::span<const std::string_view> paths,
                                                const std::vector<std::string>& learned_filters,
                                                const std::string& pattern, const std::string& tmdb_api_key);

}  // namespace zvn
