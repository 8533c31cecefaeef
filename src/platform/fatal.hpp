// The one way a broken internal expectation ends the process.
#pragma once

#include <source_location>
#include <string_view>

namespace zvn {

// Called before the process ends, e.g. to send the failure as a crash event.
using FatalHook = void (*)(std::string_view message, const std::source_location& location);
void set_fatal_hook(FatalHook hook);

// Prints the message and its source location to standard error, runs the
// hook, and ends the process.
[[noreturn]] void fatal(std::string_view message,
                        const std::source_location& location = std::source_location::current());

// From now on an exception that no one caught ends the process through
// `fatal`, with its text. Each program's entry point calls it first.
void install_terminate_handler();

}  // namespace zvn
