// Renaming of video files and the .nfo files written beside them.
#pragma once

#include <vector>

#include "app.hpp"
#include "commands.hpp"
#include "records.hpp"

namespace zvn {

CommandResult rename_files(const AppHandle& app, const std::vector<RenameJob>& jobs);

}  // namespace zvn
