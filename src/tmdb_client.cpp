// TMDB requests and the records their answers are read into.
#include <algorithm>

#include "settings.hpp"
#include "tmdb_client.hpp"

namespace zvn {

// ---- Record readers ----

Result<SearchResult> read_search_result(const Json& value) {
  // The callback's index is the position in this table, so the switch cases must follow this
  // order. The entries marked true are exactly those read through read_optional.
  static constexpr FieldSpec fields[] = {{"id"},
                                         {"title"},
                                         {"release_date", true},
                                         {"poster_path", true},
                                         {"overview", true},
                                         {"vote_average", true}};
  SearchResult r;
  auto st = read_record(value, "SearchResult", fields, [&](std::size_t i, const Json& v) -> Status {
    switch (i) {
      case 0: return assign(r.id, read_u64(v));
      case 1: return assign(r.title, read_string(v));
      case 2: return assign(r.release_date, read_optional(v, read_string));
      case 3: return assign(r.poster_path, read_optional(v, read_string));
      case 4: return assign(r.overview, read_optional(v, read_string));
      // default handles index 5, vote_average. A new field needs its own case placed before
      // default.
      default: return assign(r.vote_average, read_optional(v, read_f64));
    }
  });
  // When read_record reports failure, its error is passed on and the partly filled record is
  // dropped.
  if (!st) return fail(std::move(st.error()));
  return r;
}

Result<SearchResponse> read_search_response(const Json& value) {
  static constexpr FieldSpec fields[] = {{"results"}};
  SearchResponse r;
  auto st = read_record(value, "SearchResponse", fields, [&](std::size_t, const Json& v) -> Status {
    // The only field is index 0, so the index is ignored. results is not marked optional.
    return assign(r.results, read_list<SearchResult>(v, read_search_result));
  });
  if (!st) return fail(std::move(st.error()));
  return r;
}

Result<GenreItem> read_genre_item(const Json& value) {
  static constexpr FieldSpec fields[] = {{"name"}};
  GenreItem g;
  auto st = read_record(value, "GenreItem", fields,
                        [&](std::size_t, const Json& v) -> Status { return assign(g.name, read_string(v)); });
  if (!st) return fail(std::move(st.error()));
  return g;
}

Result<CrewMember> read_crew_member(const Json& value) {
  static constexpr FieldSpec fields[] = {{"job"}, {"name"}};
  CrewMember m;
  auto st = read_record(value, "CrewMember", fields, [&](std::size_t i, const Json& v) -> Status {
    // Index 0 is job and index 1 is name, as in the table.
    return i == 0 ? assign(m.job, read_string(v)) : assign(m.name, read_string(v));
  });
  if (!st) return fail(std::move(st.error()));
  return m;
}

Result<CastMember> read_cast_member(const Json& value) {
  static constexpr FieldSpec fields[] = {{"name"}};
  CastMember m;
  auto st = read_record(value, "CastMember", fields,
                        [&](std::size_t, const Json& v) -> Status { return assign(m.name, read_string(v)); });
  if (!st) return fail(std::move(st.error()));
  return m;
}

Result<Credits> read_credits(const Json& value) {
  static constexpr FieldSpec fields[] = {{"crew", true}, {"cast", true}};
  Credits c;
  auto st = read_record(value, "Credits", fields, [&](std::size_t i, const Json& v) -> Status {
    if (i == 0) {
      return assign(c.crew, read_optional(v, [](const Json& x) { return read_list<CrewMember>(x, read_crew_member); }));
    }
    return assign(c.cast, read_optional(v, [](const Json& x) { return read_list<CastMember>(x, read_cast_member); }));
  });
  if (!st) return fail(std::move(st.error()));
  return c;
}

Result<DetailsResponse> read_details_response(const Json& value) {
  // credits exists only because get_movie_details asks for append_to_response=credits. All three
  // fields are optional.
  static constexpr FieldSpec fields[] = {{"runtime", true}, {"genres", true}, {"credits", true}};
  DetailsResponse d;
  auto st = read_record(value, "DetailsResponse", fields, [&](std::size_t i, const Json& v) -> Status {
    switch (i) {
      case 0: return assign(d.runtime, read_optional(v, read_u32));
      case 1:
        return assign(d.genres,
                      read_optional(v, [](const Json& x) { return read_list<GenreItem>(x, read_genre_item); }));
      default: return assign(d.credits, read_optional(v, read_credits));
    }
  });
  if (!st) return fail(std::move(st.error()));
  return d;
}

Result<ImageItem> read_image_item(const Json& value) {
  static constexpr FieldSpec fields[] = {{"file_path"}, {"vote_average", true}, {"vote_count", true}};
  ImageItem item;
  auto st = read_record(value, "ImageItem", fields, [&](std::size_t i, const Json& v) -> Status {
    switch (i) {
      case 0: return assign(item.file_path, read_string(v));
      case 1: return assign(item.vote_average, read_optional(v, read_f64));
      default: return assign(item.vote_count, read_optional(v, read_u64));
    }
  });
  if (!st) return fail(std::move(st.error()));
  return item;
}

Result<ImagesResponse> read_images_response(const Json& value) {
  static constexpr FieldSpec fields[] = {{"posters", true}, {"backdrops", true}};
  ImagesResponse r;
  auto st = read_record(value, "ImagesResponse", fields, [&](std::size_t i, const Json& v) -> Status {
    // Both fields use one reader; the index only picks where the list is stored.
    auto list = read_optional(v, [](const Json& x) { return read_list<ImageItem>(x, read_image_item); });
    return i == 0 ? assign(r.posters, std::move(list)) : assign(r.backdrops, std::move(list));
  });
  if (!st) return fail(std::move(st.error()));
  return r;
}

namespace {

// The return type is deduced from the reader, so a parse error comes back in that reader's own
// Result type.
template <class Reader>
auto read_body(std::string_view body, Reader&& read) -> decltype(read(std::declval<const Json&>())) {
  auto parsed = parse_body(body);
  if (!parsed) return fail(std::move(parsed.error()));
  return read(*parsed);
}

}  // namespace

Result<SearchResponse> read_search_response(const HttpResponse& response) {
  // The lambda chooses the Json overload. The bare name read_search_response would be ambiguous
  // between the two overloads.
  return read_body(response.body, [](const Json& v) { return read_search_response(v); });
}

// ---- The client ----

std::optional<TmdbMatch> LookupCache::get(const std::string& key) const {
  // The mutex guards the map. get returns a copy of the stored match, so the caller holds nothing
  // tied to the lock.
  std::lock_guard lock(mutex_);
  auto it = entries_.find(key);
  if (it == entries_.end()) return std::nullopt;
  return it->second;
}

void LookupCache::put(std::string key, TmdbMatch match) {
  std::lock_guard lock(mutex_);
  // A later put under the same key replaces the earlier match.
  entries_.insert_or_assign(std::move(key), std::move(match));
}

TmdbClient::TmdbClient(std::string key, const Endpoints& endpoints)
    : api_key(std::move(key)), api_base(endpoints.tmdb_api_base), image_base(endpoints.tmdb_image_base) {}

TmdbClient new_tmdb_client(std::string api_key, const Endpoints& endpoints) {
  return TmdbClient(std::move(api_key), endpoints);
}

std::string load_tmdb_api_key(const AppHandle& app) { return get_settings(app).tmdb_api_key; }

namespace {

// The request's own time-out, cut to the time left before the deadline; none
// when the deadline has already passed. Rounded up (plus a millisecond), so a
// request cut short by it ends after the deadline, never just before.
std::optional<std::chrono::milliseconds> time_allowed(std::chrono::milliseconds own, const Deadline& deadline) {
  // Without a deadline the request keeps its own time-out.
  if (!deadline) return own;
  auto left = *deadline - std::chrono::steady_clock::now();
  if (left.count() <= 0) return std::nullopt;
  // Example: own 10000 ms with 2300.4 ms left gives ceil 2301 + 1 = 2302 ms. A request ended by
  // that time-out finishes after the deadline, so passed() in the lookup sees it.
  return std::min(own, std::chrono::ceil<std::chrono::milliseconds>(left) + std::chrono::milliseconds(1));
}

// One GET of `path` with the query pairs; the time-out is cut to the deadline.
Result<HttpResponse> tmdb_get(TmdbClient& client, const std::string& path, const std::vector<QueryPair>& query,
                              std::chrono::milliseconds timeout, bool require_success, const Deadline& deadline) {
  auto allowed = time_allowed(timeout, deadline);
  // Once the deadline has passed, nothing is sent and the caller gets this failure instead.
  if (!allowed) return fail("the deadline has passed");
  // Every path used here starts with '/', which joins it to api_base.
  std::string url = client.api_base + path + "?" + form_urlencode(query);
  return client.http.get(url, HttpRequestOptions{*allowed, require_success});
}

}  // namespace

Result<SearchResponse> search_movies(TmdbClient& client, std::string_view query,
                                     const std::optional<std::string>& year, Deadline deadline) {
  // Only page 1 is requested. The year pair is added only when a year is given.
  std::vector<QueryPair> pairs = {
      {"api_key", client.api_key}, {"query", std::string(query)}, {"page", "1"}, {"language", client.language}};
  if (year) pairs.emplace_back("year", *year);
  auto response = tmdb_get(client, "/search/movie", pairs, SEARCH_TIMEOUT, false, deadline);
  if (!response) return fail(std::move(response.error()));
  return read_search_response(*response);
}

Result<DetailsResponse> get_movie_details(TmdbClient& client, std::uint64_t movie_id, Deadline deadline) {
  std::vector<QueryPair> pairs = {
      {"api_key", client.api_key}, {"append_to_response", "credits"}, {"language", client.language}};
  // append_to_response=credits brings the crew and cast in the same answer; read_details_response
  // reads them from its credits field.
  auto response = tmdb_get(client, "/movie/" + std::to_string(movie_id), pairs, DETAILS_TIMEOUT, true, deadline);
  if (!response) return fail(std::move(response.error()));
  return read_body(response->body, [](const Json& v) { return read_details_response(v); });
}

Result<ImagesResponse> get_movie_images(TmdbClient& client, std::uint64_t movie_id) {
  std::vector<QueryPair> pairs = {{"api_key", client.api_key}};
  auto response =
      tmdb_get(client, "/movie/" + std::to_string(movie_id) + "/images", pairs, IMAGES_TIMEOUT, false, std::nullopt);
  if (!response) return fail(std::move(response.error()));
  return read_body(response->body, [](const Json& v) { return read_images_response(v); });
}

std::string tmdb_image_url(std::string_view image_base, std::string_view file_path, std::string_view size) {
  std::string url(image_base);
  // Example: base "B", size "w500", file_path "/p.jpg" gives "B/w500/p.jpg". The file path
  // supplies its own leading slash.
  url += '/';
  url += size;
  url += file_path;
  return url;
}

std::string release_year(const std::optional<std::string>& date, std::string_view fallback) {
  // Example: "1995-07-21" gives "1995", and a bare "1995" is returned as is. "199" or no date
  // gives the fallback.
  if (!date || date->size() < 4) return std::string(fallback);
  if (date->size() == 4) return *date;
  // A UTF-8 continuation byte at index 4 means the first four bytes split a character.
  if ((static_cast<unsigned char>((*date)[4]) & 0xC0) == 0x80) return std::string(fallback);
  return date->substr(0, 4);
}

}  // namespace zvn
