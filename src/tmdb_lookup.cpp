/*
 * Builds rename previews backed by TMDB: each eligible path first gets its local preview, and when
 * a key is given, lookup_tmdb_match tries query variants against the search, fetches the details
 * of the first hit and caches the match in the client under "query:year". Each path's lookup gets
 * its own deadline; when the deadline runs out, that path keeps its local preview. With a match,
 * tmdb_preview builds the name from the film's title and year, scores it with title_confidence and
 * fills the NFO metadata. build_query_variants supplies the variants in order: the plain query,
 * the Roman-numeral form, then the first two and first three words, each with the year and then
 * without it.
 */
#include "tmdb_lookup.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <set>

#include "file_ops.hpp"
#include "file_scan.hpp"
#include "platform/paths.hpp"
#include "platform/regex.hpp"
#include "platform/text.hpp"

namespace zvn {
namespace {

// The \b boundaries keep digits inside words from matching. "x264" has no boundary between x and
// 2, so it is left alone, while the "2" in "Part 2" is matched.
const LazyRegex STANDALONE_NUMBER{R"(\b(\d+)\b)"};

// ASCII decimal digits that fit 32 bits; anything else counts as 0.
std::uint32_t read_number(std::string_view digits) {
  std::uint32_t value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // Overflow or a stray character gives 0, which roman turns into "". Such a number then vanishes
  // from the query; for example, "99999999999" becomes "".
  if (ec != std::errc() || end != digits.data() + digits.size()) return 0;
  return value;
}

// Greedy subtraction over ROMAN_NUMERALS, largest value first. For example, 1994 becomes M, CM,
// XC, IV, giving "MCMXCIV". 0 gives "", and 4000 gives "MMMM".
std::string roman(std::uint32_t number) {
  std::string out;
  for (const auto& [value, numeral] : ROMAN_NUMERALS) {
    while (number >= value) {
      out += numeral;
      number -= value;
    }
  }
  return out;
}

// count must not exceed words.size(). build_query_variants only calls this when there are more
// words than count.
std::string first_words(const std::vector<std::string_view>& words, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) out += ' ';
    out += words[i];
  }
  return out;
}

// The views point into text, so the string must outlive the set. title_confidence keeps its
// lowered strings alive while the sets are in use.
std::set<std::string_view> word_set(const std::string& text) {
  auto words = split_white_space(text);
  return {words.begin(), words.end()};
}

TmdbMatch build_match(const SearchResult& hit, const std::optional<DetailsResponse>& details) {
  TmdbMatch m;
  m.title = hit.title;
  // "UNKNOWN" stands in when the date gives no year. That text then goes into the naming pattern
  // and into the year comparison in title_confidence.
  m.year = release_year(hit.release_date, "UNKNOWN");
  m.plot = hit.overview.value_or("");
  m.poster_path = hit.poster_path;
  m.tmdb_id = hit.id;
  m.rating = hit.vote_average.value_or(0.0);
  if (!details) return m;
  m.runtime = details->runtime.value_or(0);
  if (details->genres) {
    for (const auto& g : *details->genres) m.genres.push_back(g.name);
  }
  if (details->credits) {
    if (const auto& crew = details->credits->crew) {
      // The first crew member whose job is exactly "Director" is taken. Below, the cast is cut to
      // its first five names.
      auto director = std::find_if(crew->begin(), crew->end(), [](const CrewMember& c) { return c.job == "Director"; });
      if (director != crew->end()) m.director = director->name;
    }
    if (const auto& cast = details->credits->cast) {
      for (std::size_t i = 0; i < cast->size() && i < 5; ++i) m.cast.push_back((*cast)[i].name);
    }
  }
  return m;
}

bool passed(std::chrono::steady_clock::time_point deadline) { return std::chrono::steady_clock::now() >= deadline; }

RenamePreview tmdb_preview(const RenamePreview& local, const TmdbMatch& m, std::string_view pattern,
                           std::string_view extension, std::string_view image_base) {
  RenamePreview p;
  p.source_path = local.source_path;
  p.original_name = local.original_name;
  p.suggested_name = apply_naming_pattern(m.title, m.year, pattern, extension);
  // This check runs before the remaining fields are set, so propose_no_change sees only the paths
  // and the suggested name. The metadata is filled either way.
  if (names_nothing(m.title) || is_blank_stem_name(p.suggested_name)) propose_no_change(p);
  p.clean_query = local.clean_query;
  p.detected_year = m.year;
  p.tmdb_id = m.tmdb_id;
  // Scores the local clean query and year against the film, not the suggested name.
  p.confidence = title_confidence(local.clean_query, local.detected_year, m);
  NfoMeta meta;
  meta.title = m.title;
  meta.year = m.year;
  meta.plot = m.plot;
  meta.rating = m.rating;
  meta.runtime = m.runtime;
  meta.genres = m.genres;
  meta.director = m.director;
  meta.cast = m.cast;
  meta.tmdb_id = m.tmdb_id;
  if (m.poster_path) meta.poster_url = tmdb_image_url(image_base, *m.poster_path, "w500");
  p.nfo_meta = std::move(meta);
  return p;
}

}  // namespace

std::string to_roman_numerals(std::string_view query) {
  std::string out;
  std::size_t copied = 0;
  // Text between matches is copied unchanged and each standalone number is replaced. For example,
  // "Rocky 2" becomes "Rocky II".
  for (const auto& match : STANDALONE_NUMBER->find_all(query)) {
    out.append(query.substr(copied, match.whole.start - copied));
    out += roman(read_number(query.substr(match.whole.start, match.whole.end - match.whole.start)));
    copied = match.whole.end;
  }
  out.append(query.substr(copied));
  return out;
}

std::vector<QueryVariant> build_query_variants(std::string_view clean_title, const std::optional<std::string>& year) {
  const std::string q(clean_title);
  const std::string r = to_roman_numerals(q);
  const auto words = split_white_space(q);
  std::vector<QueryVariant> out;
  // When a year is known, each query is added twice: first with the year, then without it.
  auto add = [&](const std::string& query) {
    if (year) out.push_back({query, year});
    out.push_back({query, std::nullopt});
  };
  add(q);
  if (r != q) add(r);
  // Example: "the dark knight rises" has four words, so it adds variants for itself, "the dark"
  // and "the dark knight".
  if (words.size() > 2) add(first_words(words, 2));
  if (words.size() > 3) add(first_words(words, 3));
  return out;
}

std::uint8_t title_confidence(std::string_view clean_query, const std::optional<std::string>& detected_year,
                              const TmdbMatch& match) {
  const std::string query = to_lower(clean_query);
  const std::string title = to_lower(match.title);
  const auto a = word_set(query);
  const auto b = word_set(title);
  std::size_t shared = 0;
  // Counts the words present in both sets, for a Jaccard ratio. Example: query "heat", title
  // "Heat", same year: 1 + 0.15 + 0.15 = 1.3, clamped to 1, giving 100. Example: "dark knight"
  // against "The Dark Knight" with a different year: 2/3 - 0.1 ≈ 0.567, giving 57.
  for (const auto& w : a) shared += b.count(w);
  const std::size_t all = a.size() + b.size() - shared;
  const double jaccard = all == 0 ? 0.0 : static_cast<double>(shared) / static_cast<double>(all);
  const double exact = query == title ? 0.15 : 0.0;
  double year_term = 0.0;
  if (detected_year) year_term = *detected_year == match.year ? 0.15 : -0.1;
  const double s = std::clamp((jaccard + exact) + year_term, 0.0, 1.0);
  return static_cast<std::uint8_t>(std::round(s * 100.0));
}

std::optional<TmdbMatch> lookup_tmdb_match(TmdbClient& client, std::string_view query,
                                           const std::optional<std::string>& year,
                                           std::chrono::steady_clock::time_point deadline) {
  // With no year the key ends in ":". A cached match is returned before any request is made or the
  // deadline is checked.
  std::string key = std::string(query) + ":" + year.value_or("");
  if (auto hit = client.cache.get(key)) return hit;
  for (const auto& variant : build_query_variants(query, year)) {
    // Variants that are empty, or are "the" in any case, are skipped.
    if (variant.query.empty() || to_lower(variant.query) == "the") continue;
    auto found = search_movies(client, variant.query, variant.year, deadline);
    // A search that fails while time remains just moves on to the next variant. Only the deadline
    // stops the loop.
    if (passed(deadline)) return std::nullopt;
    if (!found || found->results.empty()) continue;
    const SearchResult& first = found->results.front();
    auto details = get_movie_details(client, first.id, deadline);
    // A details request cut short by the deadline abandons the lookup.
    if (passed(deadline)) return std::nullopt;
    // A failed details request still yields a match built from the search hit alone.
    TmdbMatch match = build_match(first, details ? std::optional(std::move(*details)) : std::nullopt);
    // The cache key is the original query and year, not the variant that found the film.
    client.cache.put(std::move(key), match);
    return match;
  }
  return std::nullopt;
}

std::vector<RenamePreview> preview_renames_tmdb(const AppHandle& app, std::span<const std::string_view> paths,
                                                const std::vector<std::string>& learned_filters,
                                                const std::string& pattern, const std::string& tmdb_api_key) {
  // One client, and so one lookup cache, serves the whole batch. A repeated query and year pair is
  // looked up only once.
  TmdbClient client = new_tmdb_client(tmdb_api_key, app.endpoints);
  std::vector<RenamePreview> previews;
  for (const auto& path : paths) {
    auto eligible = eligible_path(path);
    if (!eligible) continue;
    RenamePreview local = build_local_preview(path, eligible->file_name, eligible->stem, eligible->extension,
                                              learned_filters, pattern);
    if (tmdb_api_key.empty()) {
      previews.push_back(std::move(local));
      continue;
    }
    // Every path gets a fresh LOOKUP_DEADLINE, so the total time grows with the number of paths.
    auto deadline = std::chrono::steady_clock::now() + LOOKUP_DEADLINE;
    auto match = lookup_tmdb_match(client, local.clean_query, local.detected_year, deadline);
    if (!match) {
      previews.push_back(std::move(local));
      continue;
    }
    previews.push_back(tmdb_preview(local, *match, pattern, eligible->extension, client.image_base));
  }
  return previews;
}

}  // namespace zvn
