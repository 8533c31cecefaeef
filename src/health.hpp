// The collection health scan.
#pragma once

#include <string>

#include "commands.hpp"

namespace zvn {

CommandResult scan_health(const std::string& path);

}  // namespace zvn
