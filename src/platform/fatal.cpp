#include "platform/fatal.hpp"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <thread>

namespace zvn {
namespace {
std::atomic<FatalHook> g_hook{nullptr};
// The thread that runs the hook; a default id while no failure is handled.
std::atomic<std::thread::id> g_failing{};

// An exception that no one caught ends the process like every other broken
// expectation, with its text; the stack is still the one it was thrown on.
[[noreturn]] void on_terminate() {
  std::string message = "terminate called without an active exception";
  if (std::exception_ptr current = std::current_exception()) {
    message = "uncaught exception";
    try {
      std::rethrow_exception(current);
    } catch (const std::exception& e) {
      message += ": ";
      message += e.what();
    } catch (...) {
    }
  }
  fatal(message);
}
}  // namespace

void install_terminate_handler() { std::set_terminate(on_terminate); }

void set_fatal_hook(FatalHook hook) { g_hook.store(hook); }

void fatal(std::string_view message, const std::source_location& location) {
  std::fprintf(stderr, "%.*s at %s:%u\n", static_cast<int>(message.size()), message.data(),
               location.file_name(), static_cast<unsigned>(location.line()));
  std::fflush(stderr);
  const auto self = std::this_thread::get_id();
  std::thread::id none{};
  if (g_failing.compare_exchange_strong(none, self)) {
    if (auto hook = g_hook.load()) hook(message, location);
  } else if (none != self) {
    // Another thread is reporting its failure and ends the process when the
    // hook returns; the hook's own bound is 2 s.
    std::this_thread::sleep_for(std::chrono::seconds(5));
  }
  // A failure inside the hook ends the process at once.
  std::_Exit(101);
}

}  // namespace zvn
