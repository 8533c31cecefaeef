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
// The forbidden characters, and the bidirectional embedding, override and
// isolate controls, which would show a name as another.
const LazyRegex FORBIDDEN_CHAR{R"([<>:"/\\|?*\x00-\x1F\u202A-\u202E\u2066-\u2069])"};

static_assert(std::none_of(RELEASE_TAGS.begin(), RELEASE_TAGS.end(), [](std::string_view t) { return t.empty(); }));

// ---- The fast forms work on code points ----
//
// Each step is written once over a character type: `char` when the text is
// ASCII (one byte is one code point), `char32_t` otherwise.

template <class C>
using Text = std::basic_string<C>;
template <class C>
using TextView = std::basic_string_view<C>;

std::u32string decode(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) out.push_back(next_code_point(text, pos));
  return out;
}

void encode(std::string_view text, std::string& out) { out.assign(text); }

void encode(std::u32string_view text, std::string& out) {
  out.clear();
  out.reserve(text.size());
  for (char32_t c : text) append_utf8(out, c);
}

// The code point of a character (a `char` here is always ASCII).
char32_t code(char c) { return static_cast<unsigned char>(c); }
char32_t code(char32_t c) { return c; }

template <class C>
bool is_year_lead(TextView<C> t, std::size_t r) {
  return r + 4 <= t.size() && ((t[r] == C('1') && t[r + 1] == C('9')) || (t[r] == C('2') && t[r + 1] == C('0'))) &&
         is_decimal_digit(code(t[r + 2])) && is_decimal_digit(code(t[r + 3]));
}

template <class C>
bool is_separator_before(C c) {
  return c == C('.') || c == C('-') || c == C('_') || c == C('(') || c == C('[') || is_white_space(code(c));
}

template <class C>
bool is_separator_after(C c) {
  return c == C('.') || c == C('-') || c == C('_') || c == C(')') || c == C(']') || is_white_space(code(c));
}

// The ASCII characters a text holds, one bit each.
using CharSet = std::array<std::uint64_t, 2>;

void add_char(CharSet& set, char32_t c) {
  if (c < 128) set[c >> 6] |= std::uint64_t{1} << (c & 63);
}

// The needle's folded text in the blanker's character type; ASCII text can
// only hold an ASCII needle.
TextView<char32_t> needle_text(const FoldedWord& w, char32_t) { return w.text; }
TextView<char> needle_text(const FoldedWord& w, char) { return w.ascii_text; }

// Blanks whole words of a text without regard to case: keeps the text with
// each code point's simple case folding and word-class flag alongside. The
// buffers are kept from one text to the next.
template <class C>
class WholeWordBlanker {
 public:
  // Starts on a new text, taken from `text` (which keeps its room).
  void reset(Text<C>& text) {
    text_.swap(text);
    refresh();
  }

  Text<C>& text() { return text_; }

  // Replaces every whole-word match of `needle` (already folded) with one
  // space, left to right without overlaps.
  void replace_whole_word(const FoldedWord& needle) {
    if (!may_match(needle)) return;
    replace_matches(needle);
  }

 private:
  // False when the needle cannot match: ASCII text holds no other needle,
  // and a needle of ASCII characters the folded text lacks cannot match.
  bool may_match(const FoldedWord& needle) const {
    if constexpr (sizeof(C) == 1) {
      if (!needle.ascii) return false;
    }
    return needle.text.empty() || !needle.ascii ||
           ((needle.chars[0] & ~present_[0]) | (needle.chars[1] & ~present_[1])) == 0;
  }

  void replace_matches(const FoldedWord& needle) {
    const TextView<C> word = needle_text(needle, C{});
    const std::size_t n = text_.size();
    const std::size_t m = word.size();
    std::vector<std::size_t>& starts = starts_;
    starts.clear();
    if (m == 0) {
      // "\b\b": the empty text at every boundary.
      for (std::size_t p = 0; p <= n; ++p) {
        if (boundary(p)) starts.push_back(p);
      }
    } else {
      TextView<C> hay(folded_);
      std::size_t from = 0;
      while (from + m <= n) {
        std::size_t s = hay.find(word, from);
        if (s == TextView<C>::npos) break;
        if (boundary(s) && boundary(s + m)) {
          starts.push_back(s);
          from = s + m;
        } else {
          from = s + 1;
        }
      }
    }
    if (starts.empty()) return;
    Text<C>& out = spare_;
    out.clear();
    out.reserve(n + starts.size());
    std::size_t last = 0;
    for (std::size_t s : starts) {
      out.append(text_, last, s - last);
      out.push_back(C(' '));
      last = s + m;
    }
    out.append(text_, last, Text<C>::npos);
    text_.swap(out);
    refresh();
  }

  void refresh() {
    folded_.resize(text_.size());
    word_.resize(text_.size());
    present_ = {};
    for (std::size_t i = 0; i < text_.size(); ++i) {
      const char32_t c = code(text_[i]);
      const char32_t f = simple_case_fold(c);
      folded_[i] = static_cast<C>(f);
      word_[i] = is_word_char(c);
      add_char(present_, f);
    }
  }

  bool boundary(std::size_t p) const {
    bool before = p > 0 && word_[p - 1];
    bool after = p < word_.size() && word_[p];
    return before != after;
  }

  Text<C> text_;
  Text<C> folded_;
  Text<C> spare_;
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
  if (out.ascii) {
    for (char32_t c : out.text) out.ascii_text += static_cast<char>(c);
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
template <class C>
void cut_year_tail(Text<C>& t) {
  const std::size_t last_line_feed = t.rfind(C('\n'));
  auto tail_ok = [&](std::size_t r) {
    return is_year_lead(TextView<C>(t), r) && (last_line_feed == Text<C>::npos || last_line_feed < r);
  };
  for (std::size_t q = 0; q < t.size(); ++q) {
    bool bracket = t[q] == C('(') || t[q] == C('[');
    if ((bracket && tail_ok(q + 1)) || tail_ok(q)) {
      std::size_t p = q;
      while (p > 0 && is_white_space(code(t[p - 1]))) --p;
      t.resize(p);
      return;
    }
  }
}

// An opening bracket up to the first closing one of either kind.
template <class C>
void replace_bracket_groups(const Text<C>& t, Text<C>& out) {
  static constexpr C opening[] = {C('['), C('(')};
  static constexpr C closing[] = {C(']'), C(')')};
  out.clear();
  out.reserve(t.size());
  std::size_t i = 0;
  for (;;) {
    const std::size_t open = t.find_first_of(opening, i, 2);
    if (open == Text<C>::npos) break;
    const std::size_t close = t.find_first_of(closing, open + 1, 2);
    if (close == Text<C>::npos) break;
    out.append(t, i, open - i);
    out.push_back(C(' '));
    i = close + 1;
  }
  out.append(t, i, Text<C>::npos);
}

// Trims white space, then turns each run of two or more into one space.
template <class C>
void tidy_white_space(const Text<C>& t, Text<C>& out) {
  std::size_t begin = 0, end = t.size();
  while (begin < end && is_white_space(code(t[begin]))) ++begin;
  while (end > begin && is_white_space(code(t[end - 1]))) --end;
  out.clear();
  out.reserve(end - begin);
  std::size_t run = begin;  // start of the text not yet copied
  std::size_t i = begin;
  while (i < end) {
    if (!is_white_space(code(t[i]))) {
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    while (j < end && is_white_space(code(t[j]))) ++j;
    if (j - i >= 2) {
      out.append(t, run, i - run);
      out.push_back(C(' '));
      run = j;
    }
    i = j;
  }
  out.append(t, run, end - run);
}

template <class C>
std::optional<std::string> year_in(TextView<C> t) {
  auto year_at = [&](std::size_t r) {
    return is_year_lead(t, r) && (r + 4 == t.size() || is_separator_after(t[r + 4]));
  };
  auto found = [&](std::size_t r) {
    std::string out;
    encode(t.substr(r, 4), out);
    return out;
  };
  // Leftmost match first; at one start "^" is tried before a separator.
  if (year_at(0)) return found(0);
  for (std::size_t s = 0; s + 1 < t.size(); ++s) {
    if (is_separator_before(t[s]) && year_at(s + 1)) return found(s + 1);
  }
  return std::nullopt;
}

// One cleaning's working texts in one character type.
template <class C>
struct CleanerBuffers {
  Text<C> text;
  Text<C> spare;
  WholeWordBlanker<C> blanker;
};

template <class C>
void clean_into(CleanerBuffers<C>& b, std::span<const FoldedWord> words, std::string& out) {
  Text<C>& t = b.text;
  std::replace_if(t.begin(), t.end(), [](C c) { return c == C('.') || c == C('_'); }, C(' '));
  cut_year_tail(t);
  b.blanker.reset(t);
  for (const auto& tag : folded_tags()) b.blanker.replace_whole_word(tag);
  for (const auto& word : words) b.blanker.replace_whole_word(word);
  replace_bracket_groups(b.blanker.text(), b.spare);
  tidy_white_space(b.spare, t);
  encode(TextView<C>(t), out);
}

}  // namespace

struct TitleCleaner::Buffers {
  CleanerBuffers<char> ascii;
  CleanerBuffers<char32_t> wide;
};

std::string whole_word_pattern(std::string_view word) { return "(?i)\\b" + regex_escape(word) + "\\b"; }

std::optional<std::string> extract_year(std::string_view stem) {
  if (is_ascii(stem)) return year_in(stem);
  const std::u32string t = decode(stem);
  return year_in(std::u32string_view(t));
}

TitleCleaner::TitleCleaner(std::span<const std::string> words) : buffers_(std::make_unique<Buffers>()) {
  words_.reserve(words.size());
  for (const auto& word : words) words_.push_back(folded_word(word));
}

TitleCleaner::~TitleCleaner() = default;

void TitleCleaner::clean(std::string_view stem, std::string& out) {
  if (is_ascii(stem)) {
    buffers_->ascii.text.assign(stem);
    clean_into(buffers_->ascii, words_, out);
  } else {
    buffers_->wide.text = decode(stem);
    clean_into(buffers_->wide, words_, out);
  }
}

std::string TitleCleaner::clean(std::string_view stem) {
  std::string out;
  clean(stem, out);
  return out;
}

std::string clean_title(std::string_view stem, std::span<const std::string> words) {
  return TitleCleaner(words).clean(stem);
}

namespace {

// `text` with every `from` replaced by `to`, into `out`.
void replace_literal(std::string_view text, std::string_view from, std::string_view to, std::string& out) {
  out.clear();
  std::size_t last = 0;
  for (std::size_t at = text.find(from); at != std::string_view::npos; at = text.find(from, last)) {
    out.append(text.substr(last, at - last));
    out.append(to);
    last = at + from.size();
  }
  out.append(text.substr(last));
}

}  // namespace

void apply_naming_pattern(std::string_view title, std::string_view year, std::string_view pattern,
                          std::string_view extension, std::string& out) {
  // The year goes into the text the title went into, as two passes do.
  thread_local std::string with_title, named;
  replace_literal(pattern, "{title}", title, with_title);
  replace_literal(with_title, "{year}", year, named);
  sanitize_filename(named, out);
  out += '.';
  out.append(extension);
}

std::string apply_naming_pattern(std::string_view title, std::string_view year, std::string_view pattern,
                                 std::string_view extension) {
  std::string out;
  apply_naming_pattern(title, year, pattern, extension, out);
  return out;
}

void sanitize_filename(std::string_view name, std::string& out) {
  // Text that is not valid UTF-8 goes through the patterns, which read it
  // code point by code point.
  if (!is_valid_utf8(name)) {
    std::string kept = FORBIDDEN_CHAR->replace_all(name, "");
    out = SPACE_RUN->replace_all(trim_white_space(kept), " ");
    return;
  }
  // In valid UTF-8 every forbidden character and every space is one byte
  // that no other code point contains, so the patterns' work is byte work;
  // the bidirectional controls are E2 80 AA..AE and E2 81 A6..A9.
  static constexpr auto forbidden = [] {
    std::array<bool, 256> table{};
    for (int b = 0; b < 0x20; ++b) table[b] = true;
    for (unsigned char c : std::string_view(R"(<>:"/\|?*)")) table[c] = true;
    return table;
  }();
  auto bidi_control = [&](std::size_t i) {
    if (static_cast<unsigned char>(name[i]) != 0xE2) return false;
    const auto b1 = static_cast<unsigned char>(name[i + 1]), b2 = static_cast<unsigned char>(name[i + 2]);
    return (b1 == 0x80 && b2 >= 0xAA && b2 <= 0xAE) || (b1 == 0x81 && b2 >= 0xA6 && b2 <= 0xA9);
  };
  out.clear();
  out.reserve(name.size());
  std::size_t run = 0;
  for (std::size_t i = 0; i < name.size(); ++i) {
    std::size_t length = 1;
    if (bidi_control(i)) {
      length = 3;
    } else if (!forbidden[static_cast<unsigned char>(name[i])]) {
      continue;
    }
    out.append(name, run, i - run);
    run = i + length;
    i = run - 1;
  }
  out.append(name, run, std::string_view::npos);
  // Trimmed, and each run of spaces made one, in place.
  const std::string_view trimmed = trim_white_space(out);
  const std::size_t from = static_cast<std::size_t>(trimmed.data() - out.data());
  const std::size_t to = from + trimmed.size();
  std::size_t kept = 0;
  for (std::size_t i = from; i < to; ++i) {
    out[kept++] = out[i];
    if (out[i] == ' ') {
      while (i + 1 < to && out[i + 1] == ' ') ++i;
    }
  }
  out.resize(kept);
}

std::string sanitize_filename(std::string_view name) {
  std::string out;
  sanitize_filename(name, out);
  return out;
}

}  // namespace zvn
