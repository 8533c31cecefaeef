// The manual search and artwork commands.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app.hpp"
#include "platform/json_read.hpp"
#include "tmdb_client.hpp"

namespace zvn {

// Higher rating first, then more votes (absent counts as 0).
bool compare_images(const ImageItem& a, const ImageItem& b);

Result<Json> tmdb_search(const AppHandle& app, const std::string& query, const std::optional<std::string>& year);
Result<Json> tmdb_images(const AppHandle& app, std::uint64_t movie_id);

}  // namespace zvn
