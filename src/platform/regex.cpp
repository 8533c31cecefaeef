#include "platform/regex.hpp"

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include "platform/text.hpp"

namespace zvn {
namespace {

// Translates the few places where ICU's defaults differ: \s and \S follow
// White_Space, and $ is the very end of the text.
std::string to_icu_syntax(std::string_view p) {
  std::string out;
  out.reserve(p.size() + 16);
  int class_depth = 0;
  for (std::size_t i = 0; i < p.size(); ++i) {
    char c = p[i];
    if (c == '\\' && i + 1 < p.size()) {
      char n = p[++i];
      if (n == 's') {
        out += "\\p{White_Space}";
      } else if (n == 'S') {
        out += "\\P{White_Space}";
      } else {
        out += '\\';
        out += n;
      }
      continue;
    }
    if (c == '[') {
      ++class_depth;
    } else if (c == ']' && class_depth > 0) {
      --class_depth;
    } else if (c == '$' && class_depth == 0) {
      out += "\\z";
      continue;
    }
    out += c;
  }
  return out;
}

// UTF-16 copy of UTF-8 text with, for every UTF-16 index, its byte offset.
struct Utf16Text {
  icu::UnicodeString text;
  std::vector<std::size_t> byte_at;  // size = length + 1
};

Utf16Text to_utf16(std::string_view s) {
  Utf16Text t;
  t.byte_at.reserve(s.size() + 1);
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t start = i;
    char32_t cp = next_code_point(s, i);
    t.text.append(static_cast<UChar32>(cp));
    t.byte_at.push_back(start);
    if (cp > 0xFFFF) t.byte_at.push_back(start);
  }
  t.byte_at.push_back(s.size());
  return t;
}

template <class Visit>
void each_match(const icu::RegexPattern& pattern, std::string_view text, std::size_t limit, Visit&& visit) {
  Utf16Text t = to_utf16(text);
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::RegexMatcher> m(pattern.matcher(t.text, status));
  if (U_FAILURE(status)) return;
  std::size_t count = 0;
  while (count < limit && m->find(status) && U_SUCCESS(status)) {
    RegexMatch match;
    match.whole = {t.byte_at[m->start(status)], t.byte_at[m->end(status)]};
    int groups = m->groupCount();
    match.groups.reserve(groups);
    for (int g = 1; g <= groups; ++g) {
      int32_t gs = m->start(g, status);
      if (gs < 0) {
        match.groups.push_back(std::nullopt);
      } else {
        match.groups.push_back(Span{t.byte_at[gs], t.byte_at[m->end(g, status)]});
      }
    }
    visit(std::move(match));
    ++count;
  }
}

std::string replace(const icu::RegexPattern& pattern, std::string_view text, std::string_view replacement,
                    std::size_t limit) {
  std::string out;
  std::size_t last = 0;
  bool any = false;
  each_match(pattern, text, limit, [&](RegexMatch m) {
    if (!any) out.reserve(text.size() + replacement.size());
    any = true;
    out.append(text.substr(last, m.whole.start - last));
    out.append(replacement);
    last = m.whole.end;
  });
  if (!any) return std::string(text);
  out.append(text.substr(last));
  return out;
}

}  // namespace

struct Regex::Compiled {
  std::unique_ptr<icu::RegexPattern> pattern;
};

Result<Regex> Regex::compile(std::string_view pattern) {
  std::string icu_pattern = to_icu_syntax(pattern);
  UErrorCode status = U_ZERO_ERROR;
  UParseError parse_error;
  auto source = icu::UnicodeString::fromUTF8(icu::StringPiece(icu_pattern.data(), static_cast<int32_t>(icu_pattern.size())));
  std::unique_ptr<icu::RegexPattern> compiled(
      icu::RegexPattern::compile(source, UREGEX_UNIX_LINES, parse_error, status));
  if (U_FAILURE(status) || !compiled) {
    return fail(std::string("regex parse error: ") + u_errorName(status));
  }
  Regex r;
  r.compiled_ = std::make_shared<const Compiled>(Compiled{std::move(compiled)});
  return r;
}

bool Regex::is_match(std::string_view text) const { return find(text).has_value(); }

std::optional<RegexMatch> Regex::find(std::string_view text) const {
  std::optional<RegexMatch> out;
  each_match(*compiled_->pattern, text, 1, [&](RegexMatch m) { out = std::move(m); });
  return out;
}

std::vector<RegexMatch> Regex::find_all(std::string_view text) const {
  std::vector<RegexMatch> out;
  each_match(*compiled_->pattern, text, SIZE_MAX, [&](RegexMatch m) { out.push_back(std::move(m)); });
  return out;
}

std::string Regex::replace_all(std::string_view text, std::string_view replacement) const {
  return replace(*compiled_->pattern, text, replacement, SIZE_MAX);
}

std::string Regex::replace_first(std::string_view text, std::string_view replacement) const {
  return replace(*compiled_->pattern, text, replacement, 1);
}

std::string regex_escape(std::string_view text) {
  static constexpr std::string_view special = "#$&()*+-.?[\\]^{|}~";
  std::string out;
  out.reserve(text.size() + 4);
  for (char c : text) {
    if (special.find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out;
}

}  // namespace zvn
