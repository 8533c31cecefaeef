// The manual search and artwork commands.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app.hpp"
#include "tmdb_client.hpp"

namespace zvn {

// One row of the manual search.
struct SearchHit {
  std::uint64_t id = 0;
  std::string title;
  std::string year;  // "" without a release date
  double rating = 0.0;
};

// Image addresses, best first.
struct Artwork {
  std::vector<std::string> posters;
  std::vector<std::string> backdrops;
};

// Higher rating first, then more votes (absent counts as 0).
bool compare_images(const ImageItem& a, const ImageItem& b);

// No rows without a key, for a blank query or when the search fails.
std::vector<SearchHit> tmdb_search(const AppHandle& app, const std::string& query,
                                   const std::optional<std::string>& year);
// No addresses when the request fails.
Artwork tmdb_images(const AppHandle& app, std::uint64_t movie_id);

}  // namespace zvn
