/*
 * Wraps ICU regular expressions behind a different pattern dialect. Translator first rewrites each
 * pattern into ICU syntax, which is then compiled with UREGEX_UNIX_LINES. Matching runs on a
 * UTF-16 copy of the text, and a byte-offset table maps every ICU index back to the caller's UTF-8
 * bytes. each_match is the one iteration loop behind find, find_all and both replace functions.
 * LazyRegex compiles a fixed pattern once, on first use. regex_escape puts a backslash before each
 * byte the dialect treats as special.
 */
#include "platform/regex.hpp"

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <cctype>
#include <cstdio>

#include "platform/fatal.hpp"
#include "platform/text.hpp"

namespace zvn {
namespace {

// A word boundary as a plain transition between \w and \W; ICU's own \b
// skips combining marks and format characters.
constexpr std::string_view WORD_BOUNDARY = R"((?:(?<=\w)(?!\w)|(?<!\w)(?=\w)))";
// The complement of WORD_BOUNDARY: both neighbours are \w, or neither is.
constexpr std::string_view NOT_WORD_BOUNDARY = R"((?:(?<=\w)(?=\w)|(?<!\w)(?!\w)))";

// Writes a code point in ICU's braced hex form, uppercase, e.g. 'K' as \x{4B}.
void append_hex_escape(std::string& out, char32_t c) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "\\x{%X}", static_cast<unsigned>(c));
  out += buf;
}

// Rewrites a pattern into ICU syntax where ICU's defaults differ:
//  * \s and \S follow White_Space (ICU's \s leaves out U+000B and U+0085);
//  * \b and \B are plain \w/\W transitions;
//  * $ is the very end of the text unless (?m) is on;
//  * (?i) is simple case folding: each literal becomes the class of the code
//    points that fold alike (ICU folds literals fully, so "ss" would match
//    "ß"); classes and \p under (?i) keep ICU's own closure.
class Translator {
 public:
  explicit Translator(std::string_view pattern) : p_(pattern) {}

  std::string run() {
    out_.reserve(p_.size() + 32);
    // depth_ decides the mode: inside a character class the characters go to in_class, otherwise
    // to outside.
    while (i_ < p_.size()) {
      if (depth_ > 0) {
        in_class();
      } else {
        outside();
      }
    }
    return std::move(out_);
  }

 private:
  struct Flags {
    bool ci = false;
    bool multi = false;
  };

  // Gives '\0' past the end, so lookahead tests fail instead of reading out of range.
  char peek(std::size_t ahead = 0) const { return i_ + ahead < p_.size() ? p_[i_ + ahead] : '\0'; }

  // Under (?i), a code point with more than one simple-case variant becomes a class holding an
  // escape for each of them; otherwise the text is copied exactly as written.
  void literal(char32_t c, std::string_view as_written) {
    if (flags_.ci) {
      auto orbit = simple_case_orbit(c);
      if (orbit.size() > 1) {
        out_ += '[';
        for (char32_t m : orbit) append_hex_escape(out_, m);
        out_ += ']';
        return;
      }
    }
    out_ += as_written;
  }

  // Copies a \p{...} or \pX escape starting at the backslash.
  std::string_view property_escape() {
    std::size_t start = i_;
    // Steps over the backslash and letter. A braced name runs to '}', or to the end of the pattern
    // when there is none; otherwise one code point names the property.
    i_ += 2;
    if (peek() == '{') {
      while (i_ < p_.size() && p_[i_] != '}') ++i_;
      if (i_ < p_.size()) ++i_;
    } else if (i_ < p_.size()) {
      next_code_point(p_, i_);
    }
    return p_.substr(start, i_ - start);
  }

  // \x{H..} or \xHH starting at the backslash; none when malformed.
  std::optional<char32_t> hex_escape() {
    // Braced digits run to the next '}', bare digits are exactly two. No digits, more than eight,
    // a non-hex digit, a value above 0x10FFFF or a surrogate gives none and leaves i_ unchanged.
    // E.g. \x{1F600} yields 0x1F600, and i_ moves past '}'.
    std::size_t j = i_ + 2;
    std::size_t digits_start, digits_end;
    if (j < p_.size() && p_[j] == '{') {
      digits_start = j + 1;
      digits_end = p_.find('}', digits_start);
      if (digits_end == std::string_view::npos) return std::nullopt;
      j = digits_end + 1;
    } else {
      digits_start = j;
      digits_end = j + 2;
      if (digits_end > p_.size()) return std::nullopt;
      j = digits_end;
    }
    if (digits_end == digits_start || digits_end - digits_start > 8) return std::nullopt;
    char32_t value = 0;
    for (std::size_t k = digits_start; k < digits_end; ++k) {
      char h = p_[k];
      int d = h >= '0' && h <= '9' ? h - '0' : h >= 'a' && h <= 'f' ? h - 'a' + 10 : h >= 'A' && h <= 'F' ? h - 'A' + 10 : -1;
      if (d < 0) return std::nullopt;
      value = value * 16 + static_cast<char32_t>(d);
    }
    if (value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return std::nullopt;
    i_ = j;
    return value;
  }

  void outside() {
    char c = p_[i_];
    switch (c) {
      case '\\': return escape();
      case '[': return open_class();
      case '(': return open_group();
      case ')':
        // A ')' with no saved flags is still copied, leaving ICU to judge it.
        if (!stack_.empty()) {
          flags_ = stack_.back();
          stack_.pop_back();
        }
        out_ += ')';
        ++i_;
        return;
      case '$':
        // Without (?m), '$' becomes \z, so it matches only at the very end, not before a final
        // newline.
        out_ += flags_.multi ? "$" : "\\z";
        ++i_;
        return;
      case '{': {
        // A repetition count is copied as written.
        std::size_t close = p_.find('}', i_);
        // Without a closing '}', close equals i_, so only the '{' is copied.
        if (close == std::string_view::npos) close = i_;
        out_ += p_.substr(i_, close - i_ + 1);
        i_ = close + 1;
        return;
      }
      case '^': case '.': case '|': case '*': case '+': case '?':
        out_ += c;
        ++i_;
        return;
      default: {
        std::size_t start = i_;
        // Any other character is read as a whole UTF-8 code point, so literal() can fold it.
        char32_t cp = next_code_point(p_, i_);
        literal(cp, p_.substr(start, i_ - start));
      }
    }
  }

  void escape() {
    // A lone trailing backslash is copied as it is and ends the translation.
    if (i_ + 1 >= p_.size()) {
      out_ += p_.substr(i_);
      i_ = p_.size();
      return;
    }
    char n = p_[i_ + 1];
    switch (n) {
      case 's': out_ += "\\p{White_Space}"; i_ += 2; return;
      case 'S': out_ += "\\P{White_Space}"; i_ += 2; return;
      case 'b': out_ += WORD_BOUNDARY; i_ += 2; return;
      case 'B': out_ += NOT_WORD_BOUNDARY; i_ += 2; return;
      case 'p': case 'P': {
        std::string_view e = property_escape();
        // Wrapped in (?i:...), \p gets ICU's own case closure, the same as classes do.
        if (flags_.ci) {
          out_ += "(?i:";
          out_ += e;
          out_ += ')';
        } else {
          out_ += e;
        }
        return;
      }
      case 'x': {
        std::size_t start = i_;
        if (auto cp = hex_escape()) {
          literal(*cp, p_.substr(start, i_ - start));
        } else {
          // A malformed \x copies only "\x" and resumes after it, so the following characters are
          // translated as usual.
          out_ += "\\x";
          i_ += 2;
        }
        return;
      }
      default: {
        std::size_t start = i_;
        ++i_;
        char32_t cp = next_code_point(p_, i_);
        // Escaped ASCII punctuation is a literal and may be folded. Escaped letters, digits and
        // non-ASCII characters are copied for ICU to read, e.g. \d or \n.
        bool escaped_literal = cp < 0x80 && !std::isalnum(static_cast<unsigned char>(cp));
        if (escaped_literal) {
          literal(cp, p_.substr(start, i_ - start));
        } else {
          out_ += p_.substr(start, i_ - start);
        }
      }
    }
  }

  void open_class() {
    // Under (?i), the whole class goes inside (?i:...), and in_class closes that wrapper when
    // depth_ returns to zero; literal() never folds class contents.
    wrapped_class_ = flags_.ci;
    if (wrapped_class_) out_ += "(?i:";
    out_ += '[';
    ++i_;
    depth_ = 1;
    if (peek() == '^') {
      out_ += '^';
      ++i_;
    }
    // A ']' right after the opening bracket is a literal.
    if (peek() == ']') {
      out_ += "\\]";
      ++i_;
    }
  }

  void in_class() {
    char c = p_[i_];
    // Escapes are copied whole, so an escaped bracket does not change depth_. \s and \S get the
    // same White_Space rewrite as outside a class.
    if (c == '\\' && i_ + 1 < p_.size()) {
      char n = p_[i_ + 1];
      if (n == 's') {
        out_ += "\\p{White_Space}";
        i_ += 2;
      } else if (n == 'S') {
        out_ += "\\P{White_Space}";
        i_ += 2;
      } else if (n == 'p' || n == 'P') {
        out_ += property_escape();
      } else {
        std::size_t start = i_;
        ++i_;
        next_code_point(p_, i_);
        out_ += p_.substr(start, i_ - start);
      }
      return;
    }
    // A nested '[' raises depth_, so a set such as [a[b]] ends only at its outermost ']'.
    if (c == '[') {
      ++depth_;
    } else if (c == ']') {
      --depth_;
    }
    std::size_t start = i_;
    next_code_point(p_, i_);
    out_ += p_.substr(start, i_ - start);
    if (depth_ == 0 && wrapped_class_) out_ += ')';
  }

  void open_group() {
    stack_.push_back(flags_);
    ++i_;
    if (peek() != '?') {
      out_ += '(';
      return;
    }
    // Named groups: (?P<name>...) becomes ICU's (?<name>...).
    std::size_t name_at = p_.substr(i_, 3) == "?P<" ? i_ + 3 : p_.substr(i_, 2) == "?<" ? i_ + 2 : 0;
    if (name_at && name_at < p_.size() && std::isalpha(static_cast<unsigned char>(p_[name_at]))) {
      std::size_t close = p_.find('>', name_at);
      if (close != std::string_view::npos) {
        out_ += "(?<";
        out_ += p_.substr(name_at, close - name_at + 1);
        i_ = close + 1;
        return;
      }
    }
    // (?flags) or (?flags:...)
    std::size_t j = i_ + 1;
    while (j < p_.size() && (std::isalpha(static_cast<unsigned char>(p_[j])) || p_[j] == '-')) ++j;
    // Other "(?" forms, such as (?= or (?!, copy only '('; the rest follows as ordinary
    // characters.
    if (j >= p_.size() || (p_[j] != ')' && p_[j] != ':')) {
      out_ += '(';
      return;
    }
    Flags next = flags_;
    bool on = true;
    std::string kept;
    // The i flag is consumed and never emitted, because literal() applies folding itself. Other
    // flags, and any '-', pass through to ICU. The m flag also changes how '$' is translated.
    for (std::size_t k = i_ + 1; k < j; ++k) {
      char f = p_[k];
      if (f == '-') {
        on = false;
        kept += f;
      } else if (f == 'i') {
        next.ci = on;
      } else {
        if (f == 'm') next.multi = on;
        kept += f;
      }
    }
    bool scoped = p_[j] == ':';
    // has_flag is false when kept holds nothing or only '-'. So (?i) emits nothing, and (?i:...)
    // emits a plain (?:.
    bool has_flag = kept.find_first_not_of('-') != std::string::npos;
    if (scoped) {
      out_ += "(?";
      if (has_flag) out_ += kept;
      out_ += ':';
    } else {
      // The flags hold for the rest of the enclosing group.
      stack_.pop_back();
      if (has_flag) out_ += "(?" + kept + ")";
    }
    flags_ = next;
    i_ = j + 1;
  }

  std::string_view p_;
  std::size_t i_ = 0;
  std::string out_;
  Flags flags_;
  std::vector<Flags> stack_;
  int depth_ = 0;
  bool wrapped_class_ = false;
};

std::string to_icu_syntax(std::string_view pattern) { return Translator(pattern).run(); }

// UTF-16 copy of UTF-8 text with, for every UTF-16 index, its byte offset.
struct Utf16Text {
  icu::UnicodeString text;
  // A code point above U+FFFF gets two entries, one per UTF-16 unit, both its start byte. The
  // extra last entry is the byte length, so an end index maps too.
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

// Reports at most limit matches, with whole and group spans in bytes; a group that took no part is
// none. A matcher that fails to build, or a failing find, ends the loop with what was already
// found.
template <class Visit>
void each_match(const icu::RegexPattern& pattern, std::string_view text, std::size_t limit, Visit&& visit) {
  Utf16Text t = to_utf16(text);
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::RegexMatcher> m(pattern.matcher(t.text, status));
  if (U_FAILURE(status)) return;
  std::size_t count = 0;
  int32_t last_end = -1;
  while (count < limit && m->find(status) && U_SUCCESS(status)) {
    int32_t start = m->start(status), end = m->end(status);
    // An empty match where the previous match ended is not a match of its
    // own (ICU reports it; leftmost-first iteration does not).
    if (start == end && start == last_end) continue;
    last_end = end;
    RegexMatch match;
    match.whole = {t.byte_at[start], t.byte_at[end]};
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

// The replacement is inserted literally, with no group references. Text between matches is kept,
// and with no match the text comes back unchanged.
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
    // The error carries only ICU's error name, not the position that parse_error holds.
    return fail(std::string("regex parse error: ") + u_errorName(status));
  }
  Regex r;
  // The compiled pattern sits behind a shared_ptr, so copies of a Regex share one ICU pattern.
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

const Regex& LazyRegex::get() const {
  // call_once compiles at most once, even when several threads make the first call. A fixed
  // pattern that fails goes to fatal() instead of returning an error.
  std::call_once(once_, [this] {
    auto compiled = Regex::compile(pattern_);
    if (!compiled) fatal("a fixed pattern does not compile: " + compiled.error() + ": " + std::string(pattern_));
    regex_ = new Regex(std::move(*compiled));
  });
  return *regex_;
}

std::string regex_escape(std::string_view text) {
  // Escapes byte by byte, so UTF-8 sequences pass through untouched. Besides the usual operators,
  // '#', '&', '-' and '~' are escaped too.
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
