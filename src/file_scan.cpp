#include "file_ops.hpp"

namespace zvn {

CommandResult scan_folder(const std::string&) { return fail("command scan_folder is not available yet"); }

CommandResult preview_renames(const std::vector<std::string>&, const std::vector<std::string>&, const std::string&) {
  return fail("command preview_renames is not available yet");
}

}  // namespace zvn
