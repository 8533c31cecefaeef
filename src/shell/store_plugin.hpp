// The store plugin's operations over the key-value store engine. No GTK.
#pragma once

#include <string_view>

#include "app.hpp"
#include "commands.hpp"
#include "shell/plugin.hpp"

namespace zvn {

// Runs one store operation ("load", "get", "set", ...) with the page's
// argument object.
CommandResult store_operation(std::string_view operation, const Json& args, const AppHandle& app,
                              ResourceTable& resources);

}  // namespace zvn
