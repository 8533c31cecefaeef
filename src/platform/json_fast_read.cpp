/*
 * Reads a command's argument text straight into argument form, giving up on any input whose
 * library reading it cannot be sure to match, and puts parsed values into the same form.
 * fast_parse_argument_body runs a Reader, a recursive-descent parser over a byte range that
 * returns false at the first doubtful byte. Each object's members gather in a vector kept per
 * depth and become an object through argument_object, which sorts the keys and keeps the last of
 * each repeat. normalise uses the same helper to give a value read by the library that form.
 */
#include "platform/json_fast_read.hpp"

#include "platform/json_bytes.hpp"
#include "platform/text.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

namespace zvn {
namespace {

// An object of these members, in text order: of repeated keys the last
// counts, keys in ascending byte order.
Json argument_object(std::vector<std::pair<std::string, Json>>& members) {
  // Stable: of equal keys the last in text order stays last.
  if (members.size() > 32) {
    std::stable_sort(members.begin(), members.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  } else {
    // Without the merge sort's buffer.
    for (std::size_t i = 1; i < members.size(); ++i) {
      // Not below its left neighbour, so with the prefix already sorted it stays where it is; an
      // equal key also stops here, keeping text order.
      if (!(members[i].first < members[i - 1].first)) continue;
      auto moving = std::move(members[i]);
      std::size_t j = i;
      // Shifts larger keys right; the strict < stops at an equal key, so a later repeat lands
      // after earlier ones. Example: keys b, a, b in text order end as a, b, b with the second b
      // last.
      for (; j > 0 && moving.first < members[j - 1].first; --j) members[j] = std::move(members[j - 1]);
      members[j] = std::move(moving);
    }
  }
  Json out = Json::object();
  out.get_ptr<Json::object_t*>()->reserve(members.size());
  for (std::size_t i = 0; i < members.size(); ++i) {
    // Skips each member whose right neighbour has the same key, so only the last of a run is
    // added. With a, b, b this adds a and the second b.
    if (i + 1 < members.size() && members[i + 1].first == members[i].first) continue;
    append_member(out, std::move(members[i].first), std::move(members[i].second));
  }
  return out;
}

// Every method returns false for "not read here"; the reader is then dropped.
class Reader {
 public:
  explicit Reader(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

  bool document(Json& out) {
    skip_space();
    if (!value(out)) return false;
    skip_space();
    // A NUL byte or any other content after the value leaves p_ short of end_, so the text goes to
    // the library.
    return p_ == end_;
  }

 private:
  // Only the four JSON white-space bytes are skipped; anything else, a NUL or a byte-order mark
  // included, is left for the caller to refuse.
  void skip_space() {
    while (p_ < end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }

  bool take(char c) {
    if (p_ == end_ || *p_ != c) return false;
    ++p_;
    return true;
  }

  // Picks the reader by the first byte; every byte that opens no other kind of value goes to
  // number, which refuses any that is neither a minus nor a digit.
  bool value(Json& out) {
    if (p_ == end_) return false;
    switch (*p_) {
      case '{': return object(out);
      case '[': return array(out);
      case '"': {
        ++p_;
        std::string s;
        if (!string(s)) return false;
        out = std::move(s);
        return true;
      }
      case 't': return literal("true", Json(true), out);
      case 'f': return literal("false", Json(false), out);
      case 'n': return literal("null", Json(nullptr), out);
      default: return number(out);
    }
  }

  // Compares only the word's own bytes, so a letter after it is refused by whoever expects a
  // comma, a bracket or the end. Example: nullx reads null, then document fails at the x.
  bool literal(std::string_view word, Json v, Json& out) {
    if (static_cast<std::size_t>(end_ - p_) < word.size() || std::string_view(p_, word.size()) != word) return false;
    p_ += word.size();
    out = std::move(v);
    return true;
  }

  // Counts the bracket just passed; more than MAX_JSON_DEPTH open is refused here and left to the
  // library. Failing paths leave the count raised, and the reader is dropped after any false.
  bool enter() { return ++depth_ <= MAX_JSON_DEPTH; }

  bool object(Json& out) {
    ++p_;
    if (!enter()) return false;
    if (members_.size() < static_cast<std::size_t>(depth_)) {
      members_.reserve(MAX_JSON_DEPTH);  // room for all: references stay valid
      members_.resize(depth_);
    }
    // A nested object uses members_[depth_], never this list, so this list fills only with this
    // object's own pairs.
    auto& members = members_[depth_ - 1];
    skip_space();
    if (!take('}')) {
      do {
        skip_space();
        if (!take('"')) return false;
        // The pair is added before its key and value are read, so both are parsed straight into
        // place.
        auto& member = members.emplace_back();
        if (!string(member.first)) return false;
        skip_space();
        if (!take(':')) return false;
        skip_space();
        if (!value(member.second)) return false;
        skip_space();
      } while (take(','));
      if (!take('}')) return false;
    }
    --depth_;
    out = argument_object(members);
    // Cleared but not shrunk, so the next object at this depth reuses the room; argument_object
    // has already moved the pairs out.
    members.clear();
    return true;
  }

  bool array(Json& out) {
    ++p_;
    if (!enter()) return false;
    out = Json::array();
    // Each element is parsed into the slot emplace_back makes; this reference is to the array
    // itself, which does not move when elements are added.
    auto& elements = *out.get_ptr<Json::array_t*>();
    skip_space();
    if (!take(']')) {
      do {
        skip_space();
        if (!value(elements.emplace_back())) return false;
        skip_space();
      } while (take(','));
      if (!take(']')) return false;
    }
    --depth_;
    return true;
  }

  // After the opening quote; copies runs of plain bytes in one piece.
  bool string(std::string& out) {
    // run marks the first byte not yet copied to out; plain bytes and accepted UTF-8 sequences
    // stay in the run until a quote or a backslash flushes it.
    const char* run = p_;
    for (;;) {
      p_ = next_json_special(p_, end_);
      if (p_ == end_) return false;
      auto c = static_cast<unsigned char>(*p_);
      if (c == '"') {
        out.append(run, p_);
        ++p_;
        return true;
      }
      if (c >= 0x80) {
        // A length of zero means a sequence this reader refuses, which leaves the text to the
        // library; otherwise the whole sequence is passed over and stays in the run.
        std::size_t n = utf8_sequence_length(std::string_view(p_, end_), 0);
        if (n == 0) return false;
        p_ += n;
        continue;
      }
      // Any byte below 0x20 left here, a NUL included, is a raw control character, which JSON
      // forbids inside a string.
      if (c != '\\') return false;  // a control character
      out.append(run, p_);
      ++p_;
      if (!escape(out)) return false;
      run = p_;
    }
  }

  // After the backslash.
  bool escape(std::string& out) {
    if (p_ == end_) return false;
    char c = *p_++;
    switch (c) {
      case '"': out += '"'; return true;
      case '\\': out += '\\'; return true;
      case '/': out += '/'; return true;
      case 'b': out += '\b'; return true;
      case 'f': out += '\f'; return true;
      case 'n': out += '\n'; return true;
      case 'r': out += '\r'; return true;
      case 't': out += '\t'; return true;
      case 'u': break;
      default: return false;
    }
    int first = hex4();
    if (first < 0 || (first >= 0xDC00 && first <= 0xDFFF)) return false;
    auto cp = static_cast<char32_t>(first);
    if (first >= 0xD800 && first <= 0xDBFF) {
      if (!take('\\') || !take('u')) return false;
      int second = hex4();
      if (second < 0xDC00 || second > 0xDFFF) return false;
      cp = 0x10000 + ((cp - 0xD800) << 10) + (static_cast<char32_t>(second) - 0xDC00);
    }
    append_utf8(out, cp);
    return true;
  }

  // Returns -1 without moving p_ when fewer than four bytes remain or one of them is not a hex
  // digit.
  int hex4() {
    if (end_ - p_ < 4) return -1;
    int v = 0;
    for (int i = 0; i < 4; ++i) {
      int d = hex_digit(p_[i]);
      if (d < 0) return -1;
      v = v * 16 + d;
    }
    p_ += 4;
    return v;
  }

  static bool is_digit(char c) { return c >= '0' && c <= '9'; }

  void skip_digits() {
    while (p_ < end_ && is_digit(*p_)) ++p_;
  }

  // Typed as the library types numbers: an integer in range is signed when
  // negative, unsigned otherwise; anything else is a double.
  bool number(Json& out) {
    const char* start = p_;
    bool negative = *p_ == '-';
    if (negative) ++p_;
    if (p_ == end_ || !is_digit(*p_)) return false;
    const char* digits = p_;
    // A leading zero may only stand alone before a fraction or exponent, so 0123 is refused.
    if (*p_ == '0') {
      ++p_;
      if (p_ < end_ && is_digit(*p_)) return false;
    } else {
      skip_digits();
    }
    const char* digits_end = p_;
    bool integral = true;
    if (p_ < end_ && *p_ == '.') {
      ++p_;
      if (p_ == end_ || !is_digit(*p_)) return false;
      skip_digits();
      integral = false;
    }
    const char* mantissa_end = p_;
    if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
      ++p_;
      if (p_ < end_ && (*p_ == '+' || *p_ == '-')) ++p_;
      if (p_ == end_ || !is_digit(*p_)) return false;
      skip_digits();
      integral = false;
    }
    if (integral) {
      // Accumulates the digits in 64 bits with overflow checks; a number that overflows falls
      // through to the double path below.
      std::uint64_t magnitude = 0;
      bool overflow = false;
      for (const char* d = digits; d < digits_end && !overflow; ++d) {
        overflow = __builtin_mul_overflow(magnitude, 10u, &magnitude) ||
                   __builtin_add_overflow(magnitude, static_cast<unsigned>(*d - '0'), &magnitude);
      }
      if (!overflow && !negative) {
        out = magnitude;
        return true;
      }
      // A negative magnitude up to 2^63 fits int64: the unsigned subtraction wraps modulo 2^64, so
      // 2^63 becomes INT64_MIN, and -0 gives int64 0.
      if (!overflow && magnitude <= (std::uint64_t{1} << 63)) {
        out = static_cast<std::int64_t>(std::uint64_t{0} - magnitude);
        return true;
      }
    }
    // Correctly rounded, as the library's strtod is. Out of range, below the
    // normal range or not quite a number: the library decides.
    double v = 0;
    // Parses from the sign; a value out of range comes back as result_out_of_range and is refused.
    auto [end, error] = std::from_chars(start, p_, v);
    if (error != std::errc() || end != p_) return false;
    // A zero, subnormal or infinite result is kept only when every mantissa digit is 0: 0.0e5
    // reads as 0.0, while 1e-320 is left to the library.
    if (!std::isnormal(v) && std::find_if(digits, mantissa_end, [](char c) { return c >= '1' && c <= '9'; }) !=
                                 mantissa_end) {
      return false;
    }
    out = v;
    return true;
  }

  const char* p_;
  const char* end_;
  int depth_ = 0;
  // The members of the open object at each depth, in text order; each keeps
  // its room for the next object at that depth.
  std::vector<std::vector<std::pair<std::string, Json>>> members_;
};

}  // namespace

// Any false from the reader, at any point, becomes nullopt, and the partly built out is discarded.
std::optional<Json> fast_parse_argument_body(std::string_view text) {
  Json out;
  if (!Reader(text).document(out)) return std::nullopt;
  return out;
}

void normalise(Json& value) {
  if (auto* elements = value.get_ptr<Json::array_t*>()) {
    for (auto& element : *elements) normalise(element);
    return;
  }
  auto* object = value.get_ptr<Json::object_t*>();
  if (object == nullptr) return;
  // Children first, so each member moved out below already has argument form.
  for (auto& member : *object) normalise(member.second);
  auto ascending = [](const auto& a, const auto& b) { return a.first < b.first; };
  // Looks for the first neighbouring pair that is not strictly ascending, so either a repeated key
  // or a descending pair forces a rebuild.
  if (std::adjacent_find(object->begin(), object->end(), [&](const auto& a, const auto& b) {
        return !ascending(a, b);
      }) == object->end()) {
    return;  // already in argument form
  }
  std::vector<std::pair<std::string, Json>> members;
  members.reserve(object->size());
  // Each member's value is moved out of the old object, which the assignment to value then
  // replaces.
  for (auto& [key, member] : *object) members.emplace_back(key, std::move(member));
  value = argument_object(members);
}

}  // namespace zvn
