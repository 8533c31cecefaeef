#include "platform/fatal.hpp"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace zvn {
namespace {
std::atomic<FatalHook> g_hook{nullptr};
std::atomic<bool> g_failing{false};
}  // namespace

void set_fatal_hook(FatalHook hook) { g_hook.store(hook); }

void fatal(std::string_view message, const std::source_location& location) {
  std::fprintf(stderr, "%.*s at %s:%u\n", static_cast<int>(message.size()), message.data(),
               location.file_name(), static_cast<unsigned>(location.line()));
  std::fflush(stderr);
  // A failure inside the hook must not recurse into it.
  if (!g_failing.exchange(true)) {
    if (auto hook = g_hook.load()) hook(message, location);
  }
  std::_Exit(101);
}

}  // namespace zvn
