// The parts of a crash-report event: the standard context of the machine,
// the common fields, the scope, stack traces and the JSON text sent.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/crash_scrub.hpp"
#include "platform/json_read.hpp"

namespace zvn::crash {

inline constexpr int MAX_FRAMES = 64;

// What an event takes from its client and from the process-wide scope.
struct EventSource {
  const std::string& release;
  const std::string& environment;
  const std::string& server_name;
  const Json& contexts;
  const Json& modules;
  const Json& tags;
  const Json& extra;
  const ScrubRules& rules;
};

// Taken once per client.
Json standard_contexts();
std::string host_name();

// The base names of the loaded shared objects, sorted.
Json loaded_modules();

// The common part of every event, the message scrubbed.
Json base_event(const EventSource& source, std::string_view level, std::string_view message,
                std::chrono::system_clock::time_point at);
// Tags and extra values (scrubbed), the standard context and the modules.
void add_scope(Json& e, const EventSource& source);

Json stacktrace(Json frames);

// The calling thread's stack and its id and name.
Json current_stack();
Json current_thread();

// A frame of backtrace_symbols: "path(function+0x1f) [0x5555]",
// "path(+0x1f) [0x5555]" or "[0x5555]".
Json parse_symbol_line(const std::string& line);

// The event's text; invalid UTF-8 replaced.
std::string serialise(const Json& event);

std::string base_name(std::string_view path);

}  // namespace zvn::crash
