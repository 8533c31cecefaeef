/*
 * Builds the JSON pieces of a crash-report event from the running process. The machine context
 * comes from uname, os-release, sysconf and glibc, the module list from the loaded shared objects,
 * and the caller's stack from backtrace and dladdr; frames can also be parsed from
 * backtrace_symbols text. base_event fills the common fields and scrubs the message, and add_scope
 * then attaches scrubbed copies of the tags and extra values plus the contexts and modules held by
 * the same EventSource. serialise turns the finished event into text.
 */
#include "platform/crash_event.hpp"

#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <gnu/libc-version.h>
#include <link.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>

#include "platform/crash_client.hpp"
#include "platform/text.hpp"

namespace zvn::crash {
namespace {

std::string hex(std::uintptr_t value) {
  std::ostringstream s;
  s << "0x" << std::hex << value;
  return s.str();
}

std::string rfc3339(std::chrono::system_clock::time_point at) {
  auto secs = std::chrono::system_clock::to_time_t(at);
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count() % 1000;
  std::tm tm{};
  gmtime_r(&secs, &tm);
  char buf[40];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
  char out[48];
  std::snprintf(out, sizeof out, "%s.%03dZ", buf, static_cast<int>(ms < 0 ? 0 : ms));
  return out;
}

std::string new_event_id() {
  // There is one generator per thread, seeded once, so no lock is needed; two 64-bit draws printed
  // as 16 hex digits each make a 32-character id, with the 33rd byte for the terminator.
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  char out[33];
  std::snprintf(out, sizeof out, "%016llx%016llx", static_cast<unsigned long long>(rng()),
                static_cast<unsigned long long>(rng()));
  return out;
}

std::string demangle(const char* name) {
  int status = 0;
  char* out = abi::__cxa_demangle(name, nullptr, nullptr, &status);
  // A name that does not demangle, such as a plain C symbol, comes back unchanged; otherwise the
  // buffer that __cxa_demangle allocated is freed after the copy.
  if (status != 0 || !out) return name;
  std::string text(out);
  std::free(out);
  return text;
}

// ---- standard context ----

std::map<std::string, std::string> read_os_release() {
  std::map<std::string, std::string> out;
  std::ifstream in("/etc/os-release");
  // If neither file opens, getline fails at once and the map stays empty.
  if (!in) in.open("/usr/lib/os-release");
  std::string line;
  while (std::getline(in, line)) {
    auto eq = line.find('=');
    // A found '=' means the line is not empty, so line[0] is valid; comment lines and lines
    // without '=' are skipped, and a later duplicate key overwrites an earlier one.
    if (eq == std::string::npos || line[0] == '#') continue;
    std::string value = line.substr(eq + 1);
    // Only matching outer quotes are stripped: PRETTY_NAME="Debian" gives Debian, while "Debian'
    // is kept as written.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
      value = value.substr(1, value.size() - 2);
    }
    out[line.substr(0, eq)] = value;
  }
  return out;
}

Json optional_text(const std::map<std::string, std::string>& map, const std::string& key) {
  auto it = map.find(key);
  // A key missing from the file becomes JSON null rather than an empty string.
  return it == map.end() ? Json(nullptr) : Json(lossy_utf8(it->second));
}
}  // namespace

std::string base_name(std::string_view path) {
  auto slash = path.rfind('/');
  // A path without '/' comes back whole; one ending in '/' gives an empty name.
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

Json standard_contexts() {
  utsname u{};
  uname(&u);
  auto release = read_os_release();
  Json os = Json::object();
  os["name"] = lossy_utf8(u.sysname);
  os["distribution"] = optional_text(release, "ID");
  os["version"] = optional_text(release, "VERSION_ID");
  os["pretty_name"] = optional_text(release, "PRETTY_NAME");
  os["kernel_version"] = lossy_utf8(u.release);
  os["build"] = lossy_utf8(u.version);

  Json device = Json::object();
  device["arch"] = lossy_utf8(u.machine);
  // sysconf returns -1 on failure, so the count is never below 1.
  device["processor_count"] = std::max<long>(1, sysconf(_SC_NPROCESSORS_ONLN));
  long pages = sysconf(_SC_PHYS_PAGES), page_size = sysconf(_SC_PAGESIZE);
  // The size is null when either query fails; otherwise it is the page count times the page size,
  // computed in 64 bits.
  device["memory_size"] = pages > 0 && page_size > 0 ? Json(static_cast<std::uint64_t>(pages) * page_size)
                                                     : Json(nullptr);

  Json runtime = Json::object();
  runtime["name"] = "glibc";
  runtime["version"] = gnu_get_libc_version();
  runtime["compiler"] = __VERSION__;

  Json contexts = Json::object();
  contexts["os"] = std::move(os);
  contexts["device"] = std::move(device);
  contexts["runtime"] = std::move(runtime);
  return contexts;
}

std::string host_name() {
  char buf[256] = {0};
  // Passing one byte less keeps a terminating zero in buf even when the name is truncated.
  if (gethostname(buf, sizeof buf - 1) != 0) return "";
  return lossy_utf8(buf);
}

Json loaded_modules() {
  std::set<std::string> names;
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) {
        // The main program's entry has an empty name and is skipped; the set removes duplicate
        // base names and sorts them. Returning 0 keeps the iteration going.
        if (info->dlpi_name && *info->dlpi_name) {
          static_cast<std::set<std::string>*>(data)->insert(base_name(info->dlpi_name));
        }
        return 0;
      },
      &names);
  Json out = Json::array();
  for (const auto& name : names) out.push_back(lossy_utf8(name));
  return out;
}

Json stacktrace(Json frames) {
  Json out = Json::object();
  out["frames"] = std::move(frames);
  return out;
}

// An indent of -1 gives compact text, and the replace handler substitutes invalid UTF-8 instead of
// throwing.
std::string serialise(const Json& event) { return event.dump(-1, ' ', false, Json::error_handler_t::replace); }

Json base_event(const EventSource& source, std::string_view level, std::string_view message,
                std::chrono::system_clock::time_point at) {
  const auto& rules = source.rules;
  Json e = Json::object();
  e["protocol"] = PROTOCOL_VERSION;
  e["event_id"] = new_event_id();
  e["timestamp"] = rfc3339(at);
  e["level"] = std::string(level);
  e["platform"] = "native";
  e["release"] = source.release;
  e["environment"] = source.environment;
  e["server_name"] = source.server_name;
  e["message"] = scrub_text(lossy_utf8(message), rules);
  return e;
}

void add_scope(Json& e, const EventSource& source) {
  // These are copies because scrub_strings rewrites in place and the source holds only const
  // references.
  Json tags = source.tags, extra = source.extra;
  scrub_strings(tags, source.rules);
  scrub_strings(extra, source.rules);
  e["tags"] = std::move(tags);
  e["extra"] = std::move(extra);
  e["contexts"] = source.contexts;
  e["modules"] = source.modules;
}

Json current_stack() {
  void* frames[MAX_FRAMES];
  int count = backtrace(frames, MAX_FRAMES);
  Json out = Json::array();
  for (int i = 0; i < count; ++i) {
    auto address = reinterpret_cast<std::uintptr_t>(frames[i]);
    Json frame = Json::object();
    frame["address"] = hex(address);
    Dl_info info{};
    if (dladdr(frames[i], &info) && info.dli_fname) {
      frame["module"] = lossy_utf8(base_name(info.dli_fname));
      // The offset is measured from the module's load base, so it does not depend on where the
      // module was mapped.
      frame["offset"] = hex(address - reinterpret_cast<std::uintptr_t>(info.dli_fbase));
    } else {
      frame["module"] = nullptr;
      frame["offset"] = nullptr;
    }
    // info is zero-initialised, so a failed dladdr also leaves dli_sname null and the function
    // null.
    frame["function"] = info.dli_sname ? Json(lossy_utf8(demangle(info.dli_sname))) : Json(nullptr);
    out.push_back(std::move(frame));
  }
  return out;
}

Json current_thread() {
  Json t = Json::object();
  // This is the kernel thread id, not the pthread_t value.
  t["id"] = static_cast<long>(syscall(SYS_gettid));
  char name[32] = {0};
  pthread_getname_np(pthread_self(), name, sizeof name);
  t["name"] = lossy_utf8(name);
  return t;
}

Json parse_symbol_line(const std::string& line) {
  Json frame = Json::object();
  auto open = line.find('(');
  // The search for ')' starts at '(', so a ')' earlier in the module path is not taken.
  auto close = line.find(')', open == std::string::npos ? 0 : open);
  auto bracket = line.rfind('[');
  auto end_bracket = line.rfind(']');
  frame["address"] = bracket != std::string::npos && end_bracket > bracket
                         ? Json(line.substr(bracket + 1, end_bracket - bracket - 1))
                         : Json(nullptr);
  // Without '(' the module is the text before '['; with neither, it is the whole line. For
  // "/usr/lib/libx.so(f+0x1f) [0x55]" this gives module "libx.so", function "f", offset "0x1f" and
  // address "0x55"; for "[0x55]" the module is null.
  std::string module = line.substr(0, open != std::string::npos ? open : std::min(bracket, line.size()));
  while (!module.empty() && module.back() == ' ') module.pop_back();
  frame["module"] = module.empty() ? Json(nullptr) : Json(lossy_utf8(base_name(module)));
  Json function = nullptr, offset = nullptr;
  if (open != std::string::npos && close != std::string::npos) {
    std::string inside = line.substr(open + 1, close - open - 1);
    auto plus = inside.rfind('+');
    // Without '+' the whole text inside the brackets is the name and the offset stays null;
    // "(+0x1f)" gives an empty name, so the function stays null.
    std::string name = inside.substr(0, plus);
    if (plus != std::string::npos) offset = inside.substr(plus + 1);
    if (!name.empty()) function = lossy_utf8(demangle(name.c_str()));
  }
  frame["offset"] = std::move(offset);
  frame["function"] = std::move(function);
  return frame;
}

}  // namespace zvn::crash
