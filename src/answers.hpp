// Command answers written from records straight to compact JSON text.
#pragma once

#include <exception>
#include <span>
#include <string>

#include "file_scan.hpp"
#include "health.hpp"
#include "learning_engine.hpp"
#include "platform/huge_pages.hpp"
#include "records.hpp"
#include "smart_match.hpp"
#include "tmdb.hpp"

namespace zvn {

void write_json(JsonWriter& out, const VideoFile& file);
void write_json(JsonWriter& out, const VideoFileList& list);
void write_json(JsonWriter& out, const NfoMeta& meta);
void write_json(JsonWriter& out, const RenamePreview& preview);
void write_json(JsonWriter& out, const HealthIssue& issue);
void write_json(JsonWriter& out, const CollectionHealth& health);
void write_json(JsonWriter& out, const RenameResult& result);
void write_json(JsonWriter& out, const SmartMatchResult& match);
void write_json(JsonWriter& out, const SearchHit& hit);
void write_json(JsonWriter& out, const PatternEntry& entry);
// One member per word, in the record's order.
void write_json(JsonWriter& out, const AllPatterns& patterns);
inline void write_json(JsonWriter& out, const std::string& text) { out.value(text); }
void write_json(JsonWriter& out, const Artwork& artwork);

template <class T>
void write_json(JsonWriter& out, std::span<const T> items) {
  out.begin_array();
  for (const auto& item : items) write_json(out, item);
  out.end_array();
}

// Room for a list's text at once: growing it step by step copies it again
// each time.
inline constexpr std::size_t BYTES_PER_LISTED_RECORD = 512;

// The text `write(JsonWriter&)` writes, with room for about `records`
// listed records at once; or the writer's message as the failure.
template <class Write>
Result<std::string> written_text(std::size_t records, Write&& write) {
  std::string text;
  reserve_text(text, records * BYTES_PER_LISTED_RECORD);
  JsonWriter out(text);
  try {
    write(out);
  } catch (const std::exception& e) {
    return fail(e.what());
  }
  return text;
}

// The record's JSON text, or the writer's message as the failure.
template <class T>
Result<std::string> answer_text(const T& record) {
  std::size_t records = 0;
  if constexpr (requires { record.size(); }) records = record.size();
  if constexpr (requires { record.issues.size(); }) records = record.issues.size();
  if constexpr (requires { record.files.size(); }) records = record.files.size();
  return written_text(records, [&](JsonWriter& out) {
    if constexpr (requires { std::span<const typename T::value_type>(record); }) {
      write_json(out, std::span<const typename T::value_type>(record));
    } else {
      write_json(out, record);
    }
  });
}

}  // namespace zvn
