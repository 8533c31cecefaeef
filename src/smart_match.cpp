#include "smart_match.hpp"

namespace zvn {

CommandResult save_correction(const std::string&, std::uint64_t) {
  return fail("command save_correction is not available yet");
}
CommandResult smart_match_filename(const AppHandle&, const std::string&) {
  return fail("command smart_match_filename is not available yet");
}

}  // namespace zvn
