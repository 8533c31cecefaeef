// The manual search and artwork commands.
#include "tmdb.hpp"

#include <algorithm>

#include "platform/text.hpp"
#include "settings.hpp"

namespace zvn {
namespace {

// Caps the rows tmdb_search returns. search_movies asks only for page 1, so these are that page's
// first hits.
constexpr std::size_t SEARCH_HIT_LIMIT = 10;

// items arrives by value and is sorted with compare_images, then cut to limit and mapped to full
// addresses. stable_sort keeps TMDB's order among images with equal rating and count.
std::vector<std::string> image_urls(std::vector<ImageItem> items, std::size_t limit, std::string_view image_base,
                                    std::string_view size) {
  std::stable_sort(items.begin(), items.end(), compare_images);
  if (items.size() > limit) items.resize(limit);
  std::vector<std::string> out;
  out.reserve(items.size());
  for (const auto& item : items) out.push_back(tmdb_image_url(image_base, item.file_path, size));
  return out;
}

}  // namespace

bool compare_images(const ImageItem& a, const ImageItem& b) {
  const double ra = a.vote_average.value_or(0.0);
  const double rb = b.vote_average.value_or(0.0);
  if (ra > rb) return true;
  if (ra < rb) return false;
  return a.vote_count.value_or(0) > b.vote_count.value_or(0);
}

std::vector<SearchHit> tmdb_search(const AppHandle& app, const std::string& query,
                                   const std::optional<std::string>& year) {
  TmdbClient client = new_tmdb_client(load_tmdb_api_key(app), app.endpoints);
  std::vector<SearchHit> out;
  if (client.api_key.empty() || trim_white_space(query).empty()) return out;
  auto found = search_movies(client, query, year);
  if (!found) return out;
  const auto& hits = found->results;
  for (std::size_t i = 0; i < hits.size() && i < SEARCH_HIT_LIMIT; ++i) {
    out.push_back({hits[i].id, hits[i].title, release_year(hits[i].release_date, ""), hits[i].vote_average.value_or(0.0)});
  }
  return out;
}

Artwork tmdb_images(const AppHandle& app, std::uint64_t movie_id) {
  TmdbClient client = new_tmdb_client(load_tmdb_api_key(app), app.endpoints);
  // A stored limit of 0 is raised to 1.
  const std::size_t limit = std::max<std::uint32_t>(1, get_settings(app).tmdb_image_limit);
  ImagesResponse images;
  // A failed request leaves both lists absent. value_or then turns them into empty lists, so the
  // Artwork holds no addresses.
  if (auto answer = get_movie_images(client, movie_id)) images = std::move(*answer);
  Artwork out;
  out.posters = image_urls(images.posters.value_or(std::vector<ImageItem>{}), limit, client.image_base, "w500");
  out.backdrops = image_urls(images.backdrops.value_or(std::vector<ImageItem>{}), limit, client.image_base, "w780");
  return out;
}

}  // namespace zvn
