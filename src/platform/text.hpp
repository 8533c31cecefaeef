// Unicode helpers on UTF-8 text.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zvn {

bool is_valid_utf8(std::string_view bytes);
// Length of the well-formed (RFC 3629) sequence at bytes[at], or 0.
std::size_t utf8_sequence_length(std::string_view bytes, std::size_t at);

// True when every byte is below 0x80.
// The value of a hexadecimal digit of either case; -1 for any other byte.
inline int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

inline bool is_ascii(std::string_view bytes) {
  unsigned char seen = 0;
  for (char c : bytes) seen |= static_cast<unsigned char>(c);
  return seen < 0x80;
}

// Every maximal invalid byte sequence becomes U+FFFD.
std::string lossy_utf8(std::string_view bytes);

// The classes below for code points from 0x80 on.
bool is_white_space_beyond_ascii(char32_t c);
bool is_word_char_beyond_ascii(char32_t c);
bool is_decimal_digit_beyond_ascii(char32_t c);
char32_t simple_case_fold_beyond_ascii(char32_t c);

// The Unicode White_Space property.
inline bool is_white_space(char32_t c) {
  if (c < 0x80) return (c >= 0x09 && c <= 0x0D) || c == 0x20;
  return is_white_space_beyond_ascii(c);
}

// Full Unicode lower-case mapping of the whole text, final sigma included.
std::string to_lower(std::string_view text);

// A to Z lowered in place and every other byte kept, so offsets into the
// text stay valid.
void ascii_lower_in_place(std::string& text);

std::string_view trim_white_space(std::string_view text);

// Pieces between runs of white space; empty pieces dropped.
std::vector<std::string_view> split_white_space(std::string_view text);

// Decodes one code point of valid UTF-8 at text[pos], advancing pos; on other
// bytes it returns some code point and never advances past the end.
char32_t next_code_point(std::string_view text, std::size_t& pos);

void append_utf8(std::string& out, char32_t c);

// Unicode simple case folding of one code point (CaseFolding.txt C and S).
inline char32_t simple_case_fold(char32_t c) {
  if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c;
  return simple_case_fold_beyond_ascii(c);
}

// Every code point with the same simple case folding as `c`, `c` included,
// in ascending order.
std::vector<char32_t> simple_case_orbit(char32_t c);

// The Unicode word class: Alphabetic, marks, decimal digits, connector
// punctuation and the two join controls.
inline bool is_word_char(char32_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  return is_word_char_beyond_ascii(c);
}

// General category Nd.
inline bool is_decimal_digit(char32_t c) {
  if (c < 0x80) return c >= '0' && c <= '9';
  return is_decimal_digit_beyond_ascii(c);
}

}  // namespace zvn
