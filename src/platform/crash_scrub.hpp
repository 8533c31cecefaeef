// What is taken out of an event before it leaves the machine: secrets and
// file paths, also where they are written percent-encoded (more than once
// too) or JSON-escaped.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json_read.hpp"

namespace zvn::crash {

// What is replaced before an event leaves the machine.
struct Redaction {
  std::string secret;
  std::string placeholder;
};

struct ScrubRules {
  // Empty secrets are ignored; one that is a web address matches with its
  // scheme and host in any letter case.
  std::vector<Redaction> secrets;
  // Paths under this folder become PATH_PLACEHOLDER wherever they stand,
  // inside web addresses too.
  std::optional<std::string> home;
  // Lower case, without the dot: a word with one of these is a file name
  // even without a folder ("Heat (1995).mkv").
  std::vector<std::string> file_name_extensions;
};

inline constexpr std::string_view PATH_PLACEHOLDER = "<path>";

// Values of these query parameters of a web address are replaced whatever
// they are.
inline constexpr std::string_view API_KEY_PLACEHOLDER = "<tmdb-api-key>";
inline constexpr std::string_view TOKEN_PLACEHOLDER = "<media-server-token>";

std::string scrub_text(std::string_view text, const ScrubRules& rules);

// scrub_text on every string inside `value`.
void scrub_strings(Json& value, const ScrubRules& rules);

}  // namespace zvn::crash
