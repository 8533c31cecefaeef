#include "tmdb.hpp"

namespace zvn {

CommandResult tmdb_search(const AppHandle&, const std::string&, const std::optional<std::string>&) {
  return fail("command tmdb_search is not available yet");
}
CommandResult tmdb_images(const AppHandle&, std::uint64_t) { return fail("command tmdb_images is not available yet"); }
CommandResult preview_renames_tmdb(const AppHandle&, const std::vector<std::string>&, const std::vector<std::string>&,
                                   const std::string&, const std::string&) {
  return fail("command preview_renames_tmdb is not available yet");
}

}  // namespace zvn
