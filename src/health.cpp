#include "health.hpp"

namespace zvn {

CommandResult scan_health(const std::string&) { return fail("command scan_health is not available yet"); }

}  // namespace zvn
