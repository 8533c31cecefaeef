#include "diagnostics.hpp"

namespace zvn {

void init_crash_diagnostics(const AppHandle&) {}

CommandResult update_crash_diagnostics(const AppHandle&, const AppSettings&) {
  return fail("command update_crash_diagnostics is not available yet");
}
CommandResult capture_error(const std::string&) { return fail("command capture_error is not available yet"); }
CommandResult capture_exception(const AppHandle&, const std::string&, const std::optional<std::string>&) {
  return fail("command capture_exception is not available yet");
}

}  // namespace zvn
