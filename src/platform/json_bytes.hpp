// The bytes a JSON string cannot hold as they are, found eight at a time.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace zvn {

namespace json_bytes_detail {

inline constexpr std::uint64_t ONES = 0x0101010101010101ull;
inline constexpr std::uint64_t HIGH = 0x8080808080808080ull;

// The high bit of each byte below `limit`; exact for the lowest such byte.
constexpr std::uint64_t bytes_below(std::uint64_t word, unsigned char limit) {
  return (word - ONES * limit) & ~word & HIGH;
}

constexpr std::uint64_t bytes_equal(std::uint64_t word, unsigned char c) { return bytes_below(word ^ (ONES * c), 1); }

}  // namespace json_bytes_detail

// A byte a string cannot copy as it is: quote, backslash, control character
// or the start of a multi-byte sequence.
constexpr bool is_json_special(unsigned char c) { return c < 0x20 || c == '"' || c == '\\' || c >= 0x80; }

// The first special byte in [p, end), or end.
inline const char* next_json_special(const char* p, const char* end) {
  using namespace json_bytes_detail;
  if constexpr (std::endian::native == std::endian::little) {
    while (end - p >= 8) {
      std::uint64_t word;
      std::memcpy(&word, p, 8);
      // Every false mark sits above a true one, so the lowest mark is true.
      std::uint64_t marks = bytes_equal(word, '"') | bytes_equal(word, '\\') | bytes_below(word, 0x20) | (word & HIGH);
      if (marks != 0) return p + std::countr_zero(marks) / 8;
      p += 8;
    }
  }
  while (p < end && !is_json_special(static_cast<unsigned char>(*p))) ++p;
  return p;
}

}  // namespace zvn
