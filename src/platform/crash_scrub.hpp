// What is taken out of an event before it leaves the machine: secrets and
// paths under the home folder.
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
  std::vector<Redaction> secrets;  // empty secrets are ignored
  // Paths under this folder (and "~/...") become PATH_PLACEHOLDER.
  std::optional<std::string> home;
};

inline constexpr std::string_view PATH_PLACEHOLDER = "<path>";

std::string scrub_text(std::string_view text, const ScrubRules& rules);

// scrub_text on every string inside `value`.
void scrub_strings(Json& value, const ScrubRules& rules);

}  // namespace zvn::crash
