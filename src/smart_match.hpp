// The corrections database command and the smart match of one file stem.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "app.hpp"

namespace zvn {

struct SmartMatchResult {
  std::string title;
  std::string year;  // empty when there is none
  std::uint8_t confidence = 0;
  std::string source;
};

inline constexpr std::uint8_t CORRECTION_CONFIDENCE = 99;
inline constexpr std::uint8_t MODEL_THRESHOLD = 59;
inline constexpr std::uint8_t MODEL_CONFIDENCE = 80;
inline constexpr std::string_view PREFERRED_MODEL_PREFIX = "llama3.2";
inline constexpr const char* ZVN_DISABLE_OLLAMA = "ZVN_DISABLE_OLLAMA";
// The stem takes the place of the one "{}" at the end.
inline constexpr std::string_view SMART_MATCH_PROMPT =
    "Extract movie title and year from this filename. Reply JSON only: "
    "{\"title\":\"...\",\"year\":\"...\"}"
    "\nFilename: {}";

// The analysis confidence from the byte lengths of the cleaned title and of
// the stem.
std::uint8_t analysis_confidence(std::size_t title_bytes, std::size_t stem_bytes);

// A stored correction first, then the file-name analysis, asking the model
// only when the analysis is not sure enough.
SmartMatchResult smart_match_filename(const AppHandle& app, const std::string& stem);

}  // namespace zvn
