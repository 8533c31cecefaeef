// The TMDB client, the TMDB-backed preview and the search and artwork commands.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app.hpp"
#include "commands.hpp"

namespace zvn {

CommandResult tmdb_search(const AppHandle& app, const std::string& query, const std::optional<std::string>& year);
CommandResult tmdb_images(const AppHandle& app, std::uint64_t movie_id);
CommandResult preview_renames_tmdb(const AppHandle& app, const std::vector<std::string>& paths,
                                   const std::vector<std::string>& learned_filters, const std::string& pattern,
                                   const std::string& tmdb_api_key);

}  // namespace zvn
