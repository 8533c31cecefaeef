#include "file_ops.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "platform/regex.hpp"
#include "platform/text.hpp"

namespace zvn {
namespace {

const LazyRegex SPACE_RUN{" {2,}"};
const LazyRegex FORBIDDEN_CHAR{R"([<>:"/\\|?*\x00-\x1F])"};

static_assert(std::none_of(RELEASE_TAGS.begin(), RELEASE_TAGS.end(), [](std::string_view t) { return t.empty(); }));

// ---- The fast forms work on code points ----

std::u32string decode(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) out.push_back(next_code_point(text, pos));
  return out;
}

std::string encode(std::u32string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char32_t c : text) append_utf8(out, c);
  return out;
}

bool is_year_lead(std::u32string_view t, std::size_t r) {
  return r + 4 <= t.size() && ((t[r] == U'1' && t[r + 1] == U'9') || (t[r] == U'2' && t[r + 1] == U'0')) &&
         is_decimal_digit(t[r + 2]) && is_decimal_digit(t[r + 3]);
}

bool is_separator_before(char32_t c) {
  return c == U'.' || c == U'-' || c == U'_' || c == U'(' || c == U'[' || is_white_space(c);
}

bool is_separator_after(char32_t c) {
  return c == U'.' || c == U'-' || c == U'_' || c == U')' || c == U']' || is_white_space(c);
}

// The ASCII characters a text holds, one bit each.
using CharSet = std::array<std::uint64_t, 2>;

void add_char(CharSet& set, char32_t c) {
  if (c < 128) set[c >> 6] |= std::uint64_t{1} << (c & 63);
}

// Blanks whole words of a text without regard to case: keeps the text with
// each code point's simple case folding and word-class flag alongside.
class WholeWordBlanker {
 public:
  explicit WholeWordBlanker(std::u32string text) : text_(std::move(text)) { refresh(); }

  std::u32string& text() { return text_; }

  // Replaces every whole-word match of `needle` (already folded) with one
  // space, left to right without overlaps.
  void replace_whole_word(const FoldedWord& needle) {
    const std::size_t n = text_.size();
    const std::size_t m = needle.text.size();
    // A needle of ASCII characters the folded text lacks cannot match.
    if (m != 0 && needle.ascii && ((needle.chars[0] & ~present_[0]) | (needle.chars[1] & ~present_[1])) != 0) return;
    std::vector<std::size_t>& starts = starts_;
    starts.clear();
    if (m == 0) {
      // "\b\b": the empty text at every boundary.
      for (std::size_t p = 0; p <= n; ++p) {
        if (boundary(p)) starts.push_back(p);
      }
    } else {
      std::u32string_view hay(folded_);
      std::size_t from = 0;
      while (from + m <= n) {
        std::size_t s = hay.find(needle.text, from);
        if (s == std::u32string_view::npos) break;
        if (boundary(s) && boundary(s + m)) {
          starts.push_back(s);
          from = s + m;
        } else {
          from = s + 1;
        }
      }
    }
    if (starts.empty()) return;
    std::u32string out;
    out.reserve(n + starts.size());
    std::size_t last = 0;
    for (std::size_t s : starts) {
      out.append(text_, last, s - last);
      out.push_back(U' ');
      last = s + m;
    }
    out.append(text_, last, std::u32string::npos);
    text_ = std::move(out);
    refresh();
  }

 private:
  void refresh() {
    folded_.resize(text_.size());
    word_.resize(text_.size());
    present_ = {};
    for (std::size_t i = 0; i < text_.size(); ++i) {
      folded_[i] = simple_case_fold(text_[i]);
      word_[i] = is_word_char(text_[i]);
      add_char(present_, folded_[i]);
    }
  }

  bool boundary(std::size_t p) const {
    bool before = p > 0 && word_[p - 1];
    bool after = p < word_.size() && word_[p];
    return before != after;
  }

  std::u32string text_;
  std::u32string folded_;
  std::vector<unsigned char> word_;
  CharSet present_{};
  std::vector<std::size_t> starts_;
};

std::u32string fold(std::string_view text) {
  std::u32string out = decode(text);
  for (auto& c : out) c = simple_case_fold(c);
  return out;
}

FoldedWord folded_word(std::string_view word) {
  FoldedWord out;
  out.text = fold(word);
  for (char32_t c : out.text) {
    out.ascii = out.ascii && c < 128;
    add_char(out.chars, c);
  }
  return out;
}

const std::vector<FoldedWord>& folded_tags() {
  static const std::vector<FoldedWord> tags = [] {
    std::vector<FoldedWord> out;
    for (std::string_view tag : RELEASE_TAGS) out.push_back(folded_word(tag));
    return out;
  }();
  return tags;
}

// Cuts at the white space and optional bracket in front of the first
// "19"/"20" + two digits that has no line feed after it.
void cut_year_tail(std::u32string& t) {
  const std::size_t last_line_feed = t.rfind(U'\n');
  auto tail_ok = [&](std::size_t r) {
    return is_year_lead(t, r) && (last_line_feed == std::u32string::npos || last_line_feed < r);
  };
  for (std::size_t q = 0; q < t.size(); ++q) {
    bool bracket = t[q] == U'(' || t[q] == U'[';
    if ((bracket && tail_ok(q + 1)) || tail_ok(q)) {
      std::size_t p = q;
      while (p > 0 && is_white_space(t[p - 1])) --p;
      t.resize(p);
      return;
    }
  }
}

// An opening bracket up to the first closing one of either kind.
std::u32string replace_bracket_groups(const std::u32string& t) {
  std::u32string out;
  out.reserve(t.size());
  std::size_t i = 0;
  while (i < t.size()) {
    if (t[i] == U'[' || t[i] == U'(') {
      std::size_t j = t.find_first_of(U"])", i + 1);
      if (j == std::u32string::npos) break;
      out.push_back(U' ');
      i = j + 1;
    } else {
      out.push_back(t[i++]);
    }
  }
  out.append(t, i, std::u32string::npos);
  return out;
}

// Trims white space, then turns each run of two or more into one space.
std::u32string tidy_white_space(const std::u32string& t) {
  std::size_t begin = 0, end = t.size();
  while (begin < end && is_white_space(t[begin])) ++begin;
  while (end > begin && is_white_space(t[end - 1])) --end;
  std::u32string out;
  out.reserve(end - begin);
  std::size_t i = begin;
  while (i < end) {
    if (is_white_space(t[i])) {
      std::size_t j = i;
      while (j < end && is_white_space(t[j])) ++j;
      if (j - i >= 2) {
        out.push_back(U' ');
      } else {
        out.push_back(t[i]);
      }
      i = j;
    } else {
      out.push_back(t[i++]);
    }
  }
  return out;
}

}  // namespace

std::string whole_word_pattern(std::string_view word) { return "(?i)\\b" + regex_escape(word) + "\\b"; }

std::optional<std::string> extract_year(std::string_view stem) {
  const std::u32string t = decode(stem);
  auto year_at = [&](std::size_t r) {
    return is_year_lead(t, r) && (r + 4 == t.size() || is_separator_after(t[r + 4]));
  };
  // Leftmost match first; at one start "^" is tried before a separator.
  if (year_at(0)) return encode(std::u32string_view(t).substr(0, 4));
  for (std::size_t s = 0; s + 1 < t.size(); ++s) {
    if (is_separator_before(t[s]) && year_at(s + 1)) return encode(std::u32string_view(t).substr(s + 1, 4));
  }
  return std::nullopt;
}

TitleCleaner::TitleCleaner(std::span<const std::string> words) {
  words_.reserve(words.size());
  for (const auto& word : words) words_.push_back(folded_word(word));
}

std::string TitleCleaner::clean(std::string_view stem) const {
  std::u32string t = decode(stem);
  std::replace_if(t.begin(), t.end(), [](char32_t c) { return c == U'.' || c == U'_'; }, U' ');
  cut_year_tail(t);
  WholeWordBlanker blanker(std::move(t));
  for (const auto& tag : folded_tags()) blanker.replace_whole_word(tag);
  for (const auto& word : words_) blanker.replace_whole_word(word);
  return encode(tidy_white_space(replace_bracket_groups(blanker.text())));
}

std::string clean_title(std::string_view stem, std::span<const std::string> words) {
  return TitleCleaner(words).clean(stem);
}

std::string apply_naming_pattern(std::string_view title, std::string_view year, std::string_view pattern,
                                 std::string_view extension) {
  auto replace_literal = [](std::string_view text, std::string_view from, std::string_view to) {
    std::string out;
    std::size_t last = 0;
    for (std::size_t at = text.find(from); at != std::string_view::npos; at = text.find(from, last)) {
      out.append(text.substr(last, at - last));
      out.append(to);
      last = at + from.size();
    }
    out.append(text.substr(last));
    return out;
  };
  std::string named = replace_literal(replace_literal(pattern, "{title}", title), "{year}", year);
  return sanitize_filename(named) + "." + std::string(extension);
}

std::string sanitize_filename(std::string_view name) {
  // Text that is not valid UTF-8 goes through the patterns, which read it
  // code point by code point.
  if (!is_valid_utf8(name)) {
    std::string kept = FORBIDDEN_CHAR->replace_all(name, "");
    return SPACE_RUN->replace_all(trim_white_space(kept), " ");
  }
  // In valid UTF-8 every forbidden character and every space is one byte
  // that no other code point contains, so the patterns' work is byte work.
  std::string kept;
  kept.reserve(name.size());
  for (char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || std::string_view(R"(<>:"/\|?*)").find(c) != std::string_view::npos) continue;
    kept += c;
  }
  const std::string_view trimmed = trim_white_space(kept);
  std::string out;
  out.reserve(trimmed.size());
  for (std::size_t i = 0; i < trimmed.size(); ++i) {
    out += trimmed[i];
    if (trimmed[i] == ' ') {
      while (i + 1 < trimmed.size() && trimmed[i + 1] == ' ') ++i;
    }
  }
  return out;
}

}  // namespace zvn
