// Program start-up: the shell is assembled, the context is built, and the
// main thread goes to the event loop.
#pragma once

#include "config/context.hpp"
#include "platform/result.hpp"
#include "shell/automation.hpp"

namespace zvn {

class ShellApp;

// Does not return: the process ends inside the event loop.
[[noreturn]] void run();

// The setup hook: starts crash diagnostics; never fails.
Status setup_app(ShellApp& app);

// Builds the context on a thread of its own with an 8 MiB stack and joins it.
AppContext build_context_on_thread();

// Test builds only: the next run() lets WebKitWebDriver drive the window and
// takes the seams.
void allow_automation_for_tests(AutomationSeams seams = {});

}  // namespace zvn
