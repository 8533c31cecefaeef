// The corrections database and the smart match of one file stem.
#pragma once

#include <cstdint>
#include <string>

#include "app.hpp"
#include "commands.hpp"

namespace zvn {

CommandResult save_correction(const std::string& raw_stem, std::uint64_t tmdb_id);
CommandResult smart_match_filename(const AppHandle& app, const std::string& stem);

}  // namespace zvn
