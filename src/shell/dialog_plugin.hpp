// The dialog plugin: the native folder and file picker.
#pragma once

#include <memory>

#include "shell/plugin.hpp"

namespace zvn {

std::unique_ptr<Plugin> make_dialog_plugin();

}  // namespace zvn
