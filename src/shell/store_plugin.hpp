// The store plugin over the key-value store engine. No GTK.
#pragma once

#include <memory>
#include <string_view>

#include "app.hpp"
#include "commands.hpp"
#include "shell/plugin.hpp"

namespace zvn {

// Runs one store operation ("load", "get", "set", ...) with the page's
// argument object.
CommandResult store_operation(std::string_view operation, const Json& args, const AppHandle& app,
                              ResourceTable& resources);

// Runs the store operations; writes every store with unsaved changes at exit.
std::unique_ptr<Plugin> make_store_plugin();

}  // namespace zvn
