// The automation build used by the GUI tests: the program itself, with
// WebKitWebDriver allowed to drive its window, and the seams the end-to-end
// tests set through the environment:
//   ZVN_DIALOG_ANSWERS   JSON array, one answer per file-picker call
//   ZVN_OPENER_LOG       file receiving each opened address or revealed path
//   ZVN_TMDB_API_BASE, ZVN_TMDB_IMAGE_BASE, ZVN_MODEL_SERVER_BASE,
//   ZVN_CRASH_ENDPOINT   the outside services' addresses
// Only this program reads them; the product binary has no such code.
#include <sys/prctl.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "shell/shell.hpp"

namespace {

std::optional<std::string> variable(const char* name) {
  const char* value = std::getenv(name);
  if (!value) return std::nullopt;
  return std::string(value);
}

[[noreturn]] void refuse(const std::string& why) {
  std::fprintf(stderr, "zorvane_automation: %s\n", why.c_str());
  std::exit(2);
}

zvn::AutomationSeams seams_from_environment() {
  zvn::AutomationSeams seams;
  if (auto text = variable("ZVN_DIALOG_ANSWERS")) {
    auto parsed = zvn::parse_body(*text);
    if (!parsed) refuse("ZVN_DIALOG_ANSWERS is not JSON: " + parsed.error());
    if (!parsed->is_array()) refuse("ZVN_DIALOG_ANSWERS must be a JSON array");
    seams.dialog_answers.emplace(parsed->begin(), parsed->end());
  }
  seams.opener_log = variable("ZVN_OPENER_LOG");
  seams.tmdb_api_base = variable("ZVN_TMDB_API_BASE");
  seams.tmdb_image_base = variable("ZVN_TMDB_IMAGE_BASE");
  seams.model_server_base = variable("ZVN_MODEL_SERVER_BASE");
  seams.crash_endpoint = variable("ZVN_CRASH_ENDPOINT");
  return seams;
}

}  // namespace

int main() {
  // The driver forks this program from its main thread; when it ends, however
  // it ends, so does the program, and no window outlives its test.
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  zvn::allow_automation_for_tests(seams_from_environment());
  zvn::run();
}
