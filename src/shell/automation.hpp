// What the automation build sets from outside for end-to-end tests: answers
// for the file picker, a log file in place of the desktop's opener, and the
// addresses of the outside services. The product binary never sets any of it.
#pragma once

#include <deque>
#include <optional>
#include <string>

#include "platform/json_read.hpp"

namespace zvn {

struct AutomationSeams {
  // Each dialog open call takes the next answer as it stands; null once used up.
  std::optional<std::deque<Json>> dialog_answers;
  // open_url and reveal_item_in_dir append their address or path here as one
  // line instead of launching anything.
  std::optional<std::string> opener_log;
  std::optional<std::string> tmdb_api_base;
  std::optional<std::string> tmdb_image_base;
  std::optional<std::string> model_server_base;
  std::optional<std::string> crash_endpoint;
};

}  // namespace zvn
