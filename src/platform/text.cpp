/*
 * Classifies, decodes, repairs and transforms UTF-8 text, leaving the tables and case mappings
 * beyond ASCII to ICU. The private utf8_sequence checker is shared by utf8_sequence_length,
 * is_valid_utf8 and lossy_utf8, so validation and repair agree on where a sequence is well-formed
 * and how far a bad one reaches. next_code_point and append_utf8 decode and encode single code
 * points. Trimming and splitting walk the text with next_code_point and is_white_space and return
 * views into the caller's text rather than copies. simple_case_orbit builds its reverse folding
 * table once, on its first call.
 */
#include "platform/text.hpp"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/uniset.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <unordered_map>

namespace zvn {
namespace {

// Length of the valid sequence starting at s[i], or 0 when it is not one;
// `maximal` receives how many bytes form the maximal invalid prefix.
std::size_t utf8_sequence(std::string_view s, std::size_t i, std::size_t& maximal) {
  auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  maximal = 1;
  if (c < 0x80) return 1;
  std::size_t need;
  // lo and hi bound only the first continuation byte. The lead byte narrows that range to exclude
  // overlong forms (E0, F0), surrogates (ED) and code points above 0x10FFFF (F4).
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    need = 1;
  } else if (c == 0xE0) {
    need = 2, lo = 0xA0;
  } else if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF) {
    need = 2;
  } else if (c == 0xED) {
    need = 2, hi = 0x9F;
  } else if (c == 0xF0) {
    need = 3, lo = 0x90;
  } else if (c >= 0xF1 && c <= 0xF3) {
    need = 3;
  } else if (c == 0xF4) {
    need = 3, hi = 0x8F;
  } else {
    // C0, C1, F5 to FF and stray continuation bytes 80 to BF never start a sequence. maximal stays
    // 1 for them, so repair replaces just that one byte.
    return 0;
  }
  for (std::size_t k = 1; k <= need; ++k) {
    // A sequence cut short by the end of the text is invalid, but maximal keeps counting the bytes
    // that matched. For example, E2 82 at the very end gives 0 with maximal 2.
    if (i + k >= s.size()) return 0;
    unsigned char t = b(i + k);
    unsigned char l = k == 1 ? lo : 0x80, h = k == 1 ? hi : 0xBF;
    if (t < l || t > h) return 0;
    // maximal grows only after a byte passes, so the first bad byte is left out of the invalid
    // prefix and is read again as a possible lead byte.
    maximal = k + 1;
  }
  return need + 1;
}

}  // namespace

std::size_t utf8_sequence_length(std::string_view s, std::size_t at) {
  std::size_t maximal = 0;
  return utf8_sequence(s, at, maximal);
}

bool is_valid_utf8(std::string_view s) {
  std::size_t i = 0, maximal = 0;
  while (i < s.size()) {
    // Fast path for ASCII bytes, without calling the checker.
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    std::size_t n = utf8_sequence(s, i, maximal);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string lossy_utf8(std::string_view s) {
  // Valid text is copied unchanged, with no byte-by-byte rebuild.
  if (is_valid_utf8(s)) return std::string(s);
  std::string out;
  out.reserve(s.size() + 8);
  std::size_t i = 0, maximal = 0;
  while (i < s.size()) {
    std::size_t n = utf8_sequence(s, i, maximal);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      // Skipping the maximal invalid prefix gives one U+FFFD per prefix. For E2 82 41, the bytes
      // E2 82 become one replacement and 41 is then read as A.
      i += maximal;
    } else {
      out.append(s.substr(i, n));
      i += n;
    }
  }
  return out;
}

// A fixed list rather than an ICU lookup; is_white_space handles everything below 0x80.
bool is_white_space_beyond_ascii(char32_t c) {
  return c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

char32_t next_code_point(std::string_view s, std::size_t& pos) {
  auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(pos);
  if (c < 0x80) {
    ++pos;
    return c;
  }
  // The lead byte alone picks how many continuation bytes follow, and they are not checked: F0 and
  // up take 3, E0 and up take 2, anything else from 0x80 takes 1.
  int n = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : 1;
  // 0x3F >> n keeps the payload bits of the lead byte: 0x1F, 0x0F or 0x07. For example, C3 A9
  // gives (0x03 << 6) | 0x29 = 0xE9.
  char32_t cp = c & (0x3F >> n);
  for (int k = 1; k <= n && pos + k < s.size(); ++k) cp = (cp << 6) | (b(pos + k) & 0x3F);
  // A sequence cut short by the end of the text ends there.
  pos = std::min(pos + n + 1, s.size());
  return cp;
}

// Writes the one- to four-byte form chosen by the size of c. For example, 0xE9 is below 0x800, so
// it becomes 0xC0 | 0x03 and 0x80 | 0x29, the bytes C3 A9.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

char32_t simple_case_fold_beyond_ascii(char32_t c) {
  // ICU's default simple folding; a code point without a folding comes back unchanged.
  return static_cast<char32_t>(u_foldCase(static_cast<UChar32>(c), U_FOLD_CASE_DEFAULT));
}

std::vector<char32_t> simple_case_orbit(char32_t c) {
  // Folding target -> every code point that folds to it (target included).
  // Only cased characters fold to another one. "Changes when case-folded"
  // alone is not enough: it is defined on the decomposed form and leaves out
  // U+1FBE, which folds to U+03B9.
  static const auto orbits = [] {
    std::unordered_map<char32_t, std::vector<char32_t>> map;
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeSet candidates(icu::UnicodeString(u"[[:Changes_When_Casefolded:][:Cased:]]"), status);
    // If building the set fails, the map stays empty, and every code point is then its own orbit.
    for (int32_t r = 0; U_SUCCESS(status) && r < candidates.getRangeCount(); ++r) {
      for (UChar32 x = candidates.getRangeStart(r); x <= candidates.getRangeEnd(r); ++x) {
        char32_t f = simple_case_fold(static_cast<char32_t>(x));
        if (f != static_cast<char32_t>(x)) map[f].push_back(static_cast<char32_t>(x));
      }
    }
    for (auto& [target, members] : map) {
      members.push_back(target);
      // The target can land anywhere after sorting. For example, K (0x4B) and the Kelvin sign
      // (0x212A) both fold to k (0x6B), giving 0x4B, 0x6B, 0x212A.
      std::sort(members.begin(), members.end());
    }
    return map;
  }();
  // c is folded first, so any member finds its orbit: 0x212A folds to 0x6B and returns all three.
  auto it = orbits.find(simple_case_fold(c));
  if (it == orbits.end()) return {c};
  return it->second;
}

bool is_word_char_beyond_ascii(char32_t c) {
  // The two join controls are matched by value, outside the property and category tests below.
  if (c == 0x200C || c == 0x200D) return true;
  const auto ch = static_cast<UChar32>(c);
  return u_hasBinaryProperty(ch, UCHAR_ALPHABETIC) ||
         (U_GET_GC_MASK(ch) & (U_GC_M_MASK | U_GC_ND_MASK | U_GC_PC_MASK)) != 0;
}

bool is_decimal_digit_beyond_ascii(char32_t c) {
  // Only general category Nd counts; other numeric characters such as Roman numerals do not.
  return u_charType(static_cast<UChar32>(c)) == U_DECIMAL_DIGIT_NUMBER;
}

void ascii_lower_in_place(std::string& text) {
  for (auto& c : text) {
    // Every byte of a multibyte sequence is 0x80 or above, so it falls outside this range and is
    // kept.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
}

std::string to_lower(std::string_view text) {
  // ASCII text needs only the byte change, which skips the round trip through UTF-16 for ICU.
  if (is_ascii(text)) {
    std::string out(text);
    ascii_lower_in_place(out);
    return out;
  }
  auto u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  // The root locale applies no language-specific rules, such as the Turkish dotted i.
  u.toLower(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

std::string_view trim_white_space(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t p = start;
    if (!is_white_space(next_code_point(text, p))) break;
    start = p;
  }
  std::size_t end = text.size();
  while (end > start) {
    std::size_t b = end - 1;
    while (b > start && (static_cast<unsigned char>(text[b]) & 0xC0) == 0x80) --b;
    std::size_t p = b;
    if (!is_white_space(next_code_point(text, p))) break;
    // For example, "a" followed by U+3000 is 61 E3 80 80: b stops at 1, U+3000 is white space, and
    // end becomes 1, leaving "a".
    end = b;
  }
  return text.substr(start, end - start);
}

std::vector<std::string_view> split_white_space(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t pos = 0, word_start = std::string_view::npos;
  while (pos < text.size()) {
    std::size_t here = pos;
    // next_code_point advances pos, while here keeps where this code point began, so a word ends
    // just before the white space that closes it.
    bool ws = is_white_space(next_code_point(text, pos));
    if (ws) {
      if (word_start != std::string_view::npos) out.push_back(text.substr(word_start, here - word_start));
      word_start = std::string_view::npos;
    } else if (word_start == std::string_view::npos) {
      word_start = here;
    }
  }
  // A word that runs to the end of the text has no closing white space, so it is added here.
  if (word_start != std::string_view::npos) out.push_back(text.substr(word_start));
  return out;
}

}  // namespace zvn
