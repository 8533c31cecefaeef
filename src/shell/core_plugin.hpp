// The shell's built-in operations: application data, resources, window queries.
#pragma once

#include <memory>

#include "shell/plugin.hpp"

namespace zvn {

// Answers the page's "app", "resources" and "window" calls.
std::unique_ptr<Plugin> make_core_plugin();

}  // namespace zvn
