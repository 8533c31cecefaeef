// The dialog plugin: the native folder and file picker.
#pragma once

#include <memory>
#include <span>
#include <string>

#include "shell/plugin.hpp"

namespace zvn {

// The page's answer to a file pick: the paths (a list when several may be
// picked, else the first or null). A path that is not valid UTF-8 has no text
// that names it, so it is left out.
Json picked_paths_answer(std::span<const std::string> paths, bool multiple);

std::unique_ptr<Plugin> make_dialog_plugin();

}  // namespace zvn
