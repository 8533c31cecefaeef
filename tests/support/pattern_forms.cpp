/*
 * Reference forms of four file-name analyses, each a chain of regular-expression steps. Year
 * extraction takes the first four-digit 19xx or 20xx run bounded by the text's ends or a
 * separator. Title cleaning and the duplicate key both turn separators into spaces and cut from
 * the first year-like run to the end, before removing tags, learned words or short words.
 * Sanitizing strips forbidden characters and collapses spaces. Compiled patterns are kept in
 * function statics and shared between calls.
 */
#include "support/pattern_forms.hpp"

#include <algorithm>
#include <vector>

#include "file_ops.hpp"
#include "platform/regex.hpp"
#include "platform/text.hpp"

namespace zvn {
namespace {

constexpr std::string_view YEAR_PATTERN = R"((?:^|[\.\s\-_\(\[])((?:19|20)\d{2})(?:$|[\.\s\-_\)\]]))";
constexpr std::string_view YEAR_TAIL_PATTERN = R"(\s*[\(\[]?(?:19|20)\d{2}[\)\]]?.*$)";
constexpr std::string_view BRACKET_GROUP_PATTERN = R"([\[\(][^\]\)]*[\]\)])";
// Cuts the year and everything after it from a name.
constexpr std::string_view HEALTH_YEAR_PATTERN = R"(\s*[\(\[]?(19|20)\d{2}[\)\]]?.*)";

// Fails the build if the length of any of the three pattern texts changes.
static_assert(YEAR_PATTERN.size() == 54 && YEAR_TAIL_PATTERN.size() == 34 && BRACKET_GROUP_PATTERN.size() == 20);

// The tags' whole-word patterns; one that does not compile is skipped.
const std::vector<std::optional<Regex>>& tag_regexes() {
  // Built once on first use; entries stay in tag order, with an empty one where compilation
  // failed.
  static const std::vector<std::optional<Regex>> compiled = [] {
    std::vector<std::optional<Regex>> out;
    for (std::string_view tag : RELEASE_TAGS) {
      auto r = Regex::compile(whole_word_pattern(tag));
      out.push_back(r ? std::optional<Regex>(std::move(*r)) : std::nullopt);
    }
    return out;
  }();
  return compiled;
}

}  // namespace

std::optional<std::string> extract_year_by_patterns(std::string_view stem) {
  static const LazyRegex year{YEAR_PATTERN};
  auto m = year->find(stem);
  // For example, the group is 1995 in "Heat.1995.1080p", while in "Heat1995" the letter before the
  // digits blocks the match.
  if (!m || !m->groups[0]) return std::nullopt;
  return std::string(stem.substr(m->groups[0]->start, m->groups[0]->end - m->groups[0]->start));
}

std::string sanitize_filename_by_patterns(std::string_view name) {
  static const LazyRegex forbidden_char{R"([<>:"/\\|?*\x00-\x1F\u202A-\u202E\u2066-\u2069])"};
  static const LazyRegex space_run{" {2,}"};
  std::string kept = forbidden_char->replace_all(name, "");
  // Trimming comes before collapsing, so no run of spaces survives at either end.
  return space_run->replace_all(trim_white_space(kept), " ");
}

std::string clean_title_by_patterns(std::string_view stem, std::span<const std::string> words) {
  static const LazyRegex year_tail{YEAR_TAIL_PATTERN};
  static const LazyRegex bracket_group{BRACKET_GROUP_PATTERN};
  static const LazyRegex white_space_run{R"(\s{2,})"};
  std::string s(stem);
  std::replace_if(s.begin(), s.end(), [](char c) { return c == '.' || c == '_'; }, ' ');
  // Only the first year-like run is cut, along with everything after it: "The Matrix 1999 1080p"
  // becomes "The Matrix".
  s = year_tail->replace_first(s, "");
  for (const auto& tag : tag_regexes()) {
    if (tag) s = tag->replace_all(s, " ");
  }
  for (const auto& word : words) {
    // Learned words are compiled on every call; a word that does not compile is skipped.
    if (auto r = Regex::compile(whole_word_pattern(word))) s = r->replace_all(s, " ");
  }
  s = bracket_group->replace_all(s, " ");
  s = std::string(trim_white_space(s));
  return white_space_run->replace_all(s, " ");
}

std::string duplicate_key_by_pattern(std::string_view stem) {
  static const LazyRegex health_year{HEALTH_YEAR_PATTERN};
  std::string text(stem);
  std::replace_if(text.begin(), text.end(), [](char c) { return c == '.' || c == '_' || c == '-'; }, ' ');
  // For example, "Spider-Man.2002.720p" becomes "spider man", because the hyphen counts as a
  // separator here.
  const std::string lower = to_lower(health_year->replace_first(text, ""));
  // Words of at least two bytes, one space between.
  std::string key;
  for (std::string_view word : split_white_space(lower)) {
    // Size is counted in bytes, so a single two-byte character is kept as a word.
    if (word.size() < 2) continue;
    if (!key.empty()) key += ' ';
    key += word;
  }
  return key;
}

}  // namespace zvn
