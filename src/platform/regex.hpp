// Regular expressions on UTF-8 text (ICU underneath).
//
// Patterns use the usual Unicode semantics: \s is any White_Space character,
// \d any decimal digit, \b a boundary between word and non-word characters
// (marks and format characters count as they are, unlike ICU's own \b),
// (?i) simple case folding (no "ss" for "ß"), ^ and $ the ends of the whole
// text, . anything but a line feed, leftmost-first matching with greedy
// quantifiers. Iteration does not report an empty match where the previous
// match ended. Texts must be valid UTF-8 (byte offsets refer to them).
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.hpp"

namespace zvn {

struct Span {
  std::size_t start = 0;  // byte offsets into the searched text
  std::size_t end = 0;
};

struct RegexMatch {
  Span whole;
  std::vector<std::optional<Span>> groups;  // groups[0] is capture group 1
};

class Regex {
 public:
  static Result<Regex> compile(std::string_view pattern);

  bool is_match(std::string_view text) const;
  std::optional<RegexMatch> find(std::string_view text) const;
  std::vector<RegexMatch> find_all(std::string_view text) const;
  // Replacements are literal text.
  std::string replace_all(std::string_view text, std::string_view replacement) const;
  std::string replace_first(std::string_view text, std::string_view replacement) const;

 private:
  struct Compiled;
  std::shared_ptr<const Compiled> compiled_;
};

// A fixed pattern, compiled on first use (once, from any thread) and kept for
// the life of the process: `static const LazyRegex re{"..."};`. A fixed
// pattern that does not compile is a broken expectation.
class LazyRegex {
 public:
  constexpr LazyRegex(std::string_view pattern) : pattern_(pattern) {}
  LazyRegex(const LazyRegex&) = delete;
  LazyRegex& operator=(const LazyRegex&) = delete;

  const Regex& get() const;
  const Regex& operator*() const { return get(); }
  const Regex* operator->() const { return &get(); }
  std::string_view pattern() const { return pattern_; }

 private:
  std::string_view pattern_;
  mutable std::once_flag once_;
  // Never freed: threads may still match while the process exits.
  mutable const Regex* regex_ = nullptr;
};

// Puts a backslash before each of # $ & ( ) * + - . ? [ \ ] ^ { | } ~.
std::string regex_escape(std::string_view text);

}  // namespace zvn
