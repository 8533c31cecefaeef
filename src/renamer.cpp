#include "renamer.hpp"

namespace zvn {

CommandResult rename_files(const AppHandle&, const std::vector<RenameJob>&) {
  return fail("command rename_files is not available yet");
}

}  // namespace zvn
