/*
 * Writes the learning records as JSON: a word list becomes an array, and a pattern entry becomes
 * an object of its count and three flags.
 */
#include "learning_answers.hpp"

namespace zvn {

void write_json(JsonWriter& out, std::span<const std::string> words) {
  out.begin_array();
  for (const auto& word : words) out.value(word);
  out.end_array();
}

void write_json(JsonWriter& out, const PatternEntry& entry) {
  out.begin_object()
      .member("count", std::uint64_t{entry.count})
      .member("active", entry.active)
      .member("protected", entry.is_protected)
      .member("pending", entry.pending)
      .end_object();
}

void write_json(JsonWriter& out, const AllPatterns& patterns) {
  out.begin_object();
  // Each word becomes a key, and the entry overload writes its value.
  for (const auto& [word, entry] : patterns.words) {
    out.key(word);
    write_json(out, entry);
  }
  out.end_object();
}

}  // namespace zvn
