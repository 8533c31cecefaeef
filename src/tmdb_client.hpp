// The TMDB client: its response records and readers, the lookup cache and
// the requests.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app.hpp"
#include "platform/http.hpp"
#include "platform/json_read.hpp"

namespace zvn {

// ---- Response records ----

struct SearchResult {
  std::uint64_t id = 0;
  std::string title;
  std::optional<std::string> release_date;
  std::optional<std::string> poster_path;
  std::optional<std::string> overview;
  std::optional<double> vote_average;
};

struct SearchResponse {
  std::vector<SearchResult> results;
};

struct GenreItem {
  std::string name;
};

struct CrewMember {
  std::string job;
  std::string name;
};

struct CastMember {
  std::string name;
};

struct Credits {
  std::optional<std::vector<CrewMember>> crew;
  std::optional<std::vector<CastMember>> cast;
};

struct DetailsResponse {
  std::optional<std::uint32_t> runtime;
  std::optional<std::vector<GenreItem>> genres;
  std::optional<Credits> credits;
};

struct ImageItem {
  std::string file_path;
  std::optional<double> vote_average;
  std::optional<std::uint64_t> vote_count;
};

struct ImagesResponse {
  std::optional<std::vector<ImageItem>> posters;
  std::optional<std::vector<ImageItem>> backdrops;
};

Result<SearchResult> read_search_result(const Json& value);
Result<SearchResponse> read_search_response(const Json& value);
Result<GenreItem> read_genre_item(const Json& value);
Result<CrewMember> read_crew_member(const Json& value);
Result<CastMember> read_cast_member(const Json& value);
Result<Credits> read_credits(const Json& value);
Result<DetailsResponse> read_details_response(const Json& value);
Result<ImageItem> read_image_item(const Json& value);
Result<ImagesResponse> read_images_response(const Json& value);

// The whole body of a search answer, parsed and read as a SearchResponse.
Result<SearchResponse> read_search_response(const HttpResponse& response);

// The film found by one lookup; also the value of the lookup cache.
struct TmdbMatch {
  std::string title;
  std::string year;
  std::string plot;
  std::vector<std::string> genres;
  std::string director;
  std::vector<std::string> cast;
  std::optional<std::string> poster_path;
  std::uint64_t tmdb_id = 0;
  double rating = 0.0;
  std::uint32_t runtime = 0;
};

// The lock is held only inside get and put, never across a request.
class LookupCache {
 public:
  std::optional<TmdbMatch> get(const std::string& key) const;
  void put(std::string key, TmdbMatch match);

 private:
  mutable std::mutex mutex_;
  std::map<std::string, TmdbMatch> entries_;
};

// One command call's exchange with TMDB; never shared between calls.
struct TmdbClient {
  TmdbClient(std::string key, const Endpoints& endpoints);

  std::string api_key;
  std::string language = "en";
  HttpClient http;
  LookupCache cache;
  std::string api_base;
  std::string image_base;
};

TmdbClient new_tmdb_client(std::string api_key, const Endpoints& endpoints);

// The stored key, exactly as stored; the empty text when nothing is stored.
std::string load_tmdb_api_key(const AppHandle& app);

inline constexpr std::chrono::milliseconds SEARCH_TIMEOUT{10000};
inline constexpr std::chrono::milliseconds DETAILS_TIMEOUT{10000};
inline constexpr std::chrono::milliseconds IMAGES_TIMEOUT{8000};

// A request made under a deadline gets at most the time left as its time-out
// and is not sent at all once the deadline has passed.
using Deadline = std::optional<std::chrono::steady_clock::time_point>;

Result<SearchResponse> search_movies(TmdbClient& client, std::string_view query,
                                     const std::optional<std::string>& year, Deadline deadline = {});
Result<DetailsResponse> get_movie_details(TmdbClient& client, std::uint64_t movie_id, Deadline deadline = {});
Result<ImagesResponse> get_movie_images(TmdbClient& client, std::uint64_t movie_id);

// The first four bytes of the date when they end on a character boundary,
// otherwise `fallback`.
std::string release_year(const std::optional<std::string>& date, std::string_view fallback);

// image_base + "/" + size + file_path, with nothing escaped or added.
std::string tmdb_image_url(std::string_view image_base, std::string_view file_path, std::string_view size);

}  // namespace zvn
