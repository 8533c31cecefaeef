// The learning commands' answers written from their records.
#pragma once

#include <span>
#include <string>

#include "learning_engine.hpp"
#include "platform/json_read.hpp"

namespace zvn {

void write_json(JsonWriter& out, std::span<const std::string> words);
void write_json(JsonWriter& out, const PatternEntry& entry);
// One member per word, in the record's order.
void write_json(JsonWriter& out, const AllPatterns& patterns);

}  // namespace zvn
