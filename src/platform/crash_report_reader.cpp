/*
 * Reads a line-based crash report back and turns it into an event. A report has a magic first
 * line, then "key value" fields, then a "stack" line, after which each non-empty line is a
 * backtrace_symbols frame. crash_report_event builds a fatal event from it, taking the time,
 * release and environment from the report where present. It adds a signal exception whose frames
 * are parsed and scrubbed.
 */
#include "platform/crash_report_reader.hpp"

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <fstream>

#include "platform/crash_report_writer.hpp"
#include "platform/text.hpp"

namespace zvn::crash {
namespace {

std::optional<long long> to_number(const std::map<std::string, std::string>& fields, const std::string& key) {
  auto it = fields.find(key);
  if (it == fields.end()) return std::nullopt;
  char* end = nullptr;
  errno = 0;
  long long value = std::strtoll(it->second.c_str(), &end, 10);
  // Overflow, empty text and trailing characters all give none, so "12x" is rejected while "-5"
  // parses.
  if (errno != 0 || end == it->second.c_str() || *end) return std::nullopt;
  return value;
}
}  // namespace

std::optional<CrashReport> read_crash_report(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::string line;
  // A missing or unreadable file fails the first getline and also gives none.
  if (!std::getline(in, line) || line != REPORT_MAGIC) return std::nullopt;
  CrashReport report;
  bool in_stack = false;
  while (std::getline(in, line)) {
    if (in_stack) {
      if (!line.empty()) report.stack.push_back(line);
    } else if (line == "stack") {
      in_stack = true;
    } else if (auto space = line.find(' '); space != std::string::npos) {
      // The first space splits key from value; a later duplicate key wins, and lines without a
      // space are dropped.
      report.fields[line.substr(0, space)] = line.substr(space + 1);
    }
  }
  // A report cut off before its signal field is not used.
  if (!report.fields.count("signal")) return std::nullopt;
  return report;
}

Json crash_report_event(const EventSource& source, const CrashReport& report) {
  auto time = to_number(report.fields, "time");
  // A missing or unparsable time falls back to the present moment.
  auto at = time ? std::chrono::system_clock::from_time_t(static_cast<std::time_t>(*time))
                 : std::chrono::system_clock::now();
  // A signal value that does not parse becomes 0 and is named "signal 0".
  int number = static_cast<int>(to_number(report.fields, "signal").value_or(0));
  std::string name = signal_name(number);
  Json e = base_event(source, "fatal", "crashed by " + name, at);
  // The release and environment written into the report replace the current client's values.
  if (auto it = report.fields.find("release"); it != report.fields.end()) e["release"] = lossy_utf8(it->second);
  if (auto it = report.fields.find("environment"); it != report.fields.end()) {
    e["environment"] = lossy_utf8(it->second);
  }
  Json frames = Json::array();
  for (const auto& line : report.stack) frames.push_back(parse_symbol_line(line));
  // Frame strings are scrubbed like the message, so module paths in them can be replaced.
  scrub_strings(frames, source.rules);
  Json signal = Json::object();
  signal["number"] = number;
  signal["code"] = to_number(report.fields, "code").value_or(0);
  auto address = report.fields.find("address");
  signal["address"] = address != report.fields.end() ? Json(lossy_utf8(address->second)) : Json(nullptr);
  Json exception = Json::object();
  exception["type"] = "signal";
  exception["value"] = name;
  exception["handled"] = false;
  exception["signal"] = std::move(signal);
  exception["location"] = nullptr;
  exception["stacktrace"] = stacktrace(std::move(frames));
  e["exception"] = std::move(exception);
  e["thread"] = nullptr;
  // The tags, extra values, context and modules come from the current source, not from the crashed
  // run.
  add_scope(e, source);
  return e;
}

}  // namespace zvn::crash
