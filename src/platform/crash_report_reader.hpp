// Reports of crashes by signal read back at the next start and turned into
// events.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/crash_event.hpp"

namespace zvn::crash {

struct CrashReport {
  std::map<std::string, std::string> fields;
  std::vector<std::string> stack;
};

// None for a file that is not a report (no magic line, no signal).
std::optional<CrashReport> read_crash_report(const std::filesystem::path& path);

// The fatal event of a crash by signal, at the time the report was written.
Json crash_report_event(const EventSource& source, const CrashReport& report);

}  // namespace zvn::crash
