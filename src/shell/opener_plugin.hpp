// The opener plugin: links for the browser, and revealing a file in the file
// manager, both through the desktop's own handlers.
#pragma once

#include <memory>

#include "shell/plugin.hpp"

namespace zvn {

std::unique_ptr<Plugin> make_opener_plugin();

}  // namespace zvn
