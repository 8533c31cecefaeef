// Reports of crashes by signal: handlers that write the report to disk with
// async-signal-safe calls only, prepared while the client starts.
#pragma once

#include <string>
#include <string_view>

#include "platform/crash_client.hpp"

namespace zvn::crash {

inline constexpr std::string_view REPORT_MAGIC = "crash-report 1";

// Arms the handlers to write into the options' report folder; nothing without
// one. The last owner to install is the one remove_signal_handlers takes them
// from. Callers serialise these calls.
void install_signal_handlers(const ClientOptions& options, const void* owner);
void remove_signal_handlers(const void* owner);

// At exit: a crash while the process winds down writes no report.
void disarm_at_exit();

// "SIGSEGV" and the like for the signals handled; "signal {number}" otherwise.
std::string signal_name(int number);

}  // namespace zvn::crash
