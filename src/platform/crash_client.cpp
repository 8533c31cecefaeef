#include "platform/crash_client.hpp"

#include <curl/curl.h>
#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <gnu/libc-version.h>
#include <link.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include "platform/fatal.hpp"
#include "platform/http.hpp"
#include "platform/text.hpp"

namespace zvn::crash {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::chrono::milliseconds SEND_TIMEOUT{5000};
constexpr std::size_t MAX_QUEUED_EVENTS = 100;
constexpr std::size_t MAX_REPORTS_PER_START = 10;
constexpr int MAX_FRAMES = 64;
constexpr std::string_view REPORT_MAGIC = "crash-report 1";

std::string hex(std::uintptr_t value) {
  std::ostringstream s;
  s << "0x" << std::hex << value;
  return s.str();
}

std::string base_name(std::string_view path) {
  auto slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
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
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  char out[33];
  std::snprintf(out, sizeof out, "%016llx%016llx", static_cast<unsigned long long>(rng()),
                static_cast<unsigned long long>(rng()));
  return out;
}

std::string demangle(const char* name) {
  int status = 0;
  char* out = abi::__cxa_demangle(name, nullptr, nullptr, &status);
  if (status != 0 || !out) return name;
  std::string text(out);
  std::free(out);
  return text;
}

// ---- standard context, taken once per client ----

std::map<std::string, std::string> read_os_release() {
  std::map<std::string, std::string> out;
  std::ifstream in("/etc/os-release");
  if (!in) in.open("/usr/lib/os-release");
  std::string line;
  while (std::getline(in, line)) {
    auto eq = line.find('=');
    if (eq == std::string::npos || line[0] == '#') continue;
    std::string value = line.substr(eq + 1);
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
      value = value.substr(1, value.size() - 2);
    }
    out[line.substr(0, eq)] = value;
  }
  return out;
}

Json optional_text(const std::map<std::string, std::string>& map, const std::string& key) {
  auto it = map.find(key);
  return it == map.end() ? Json(nullptr) : Json(lossy_utf8(it->second));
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
  device["processor_count"] = std::max<long>(1, sysconf(_SC_NPROCESSORS_ONLN));
  long pages = sysconf(_SC_PHYS_PAGES), page_size = sysconf(_SC_PAGESIZE);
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
  if (gethostname(buf, sizeof buf - 1) != 0) return "";
  return lossy_utf8(buf);
}

Json loaded_modules() {
  std::set<std::string> names;
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) {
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

// ---- scrubbing ----

bool is_path_char_before(char c) {
  auto u = static_cast<unsigned char>(c);
  return std::isalnum(u) || c == '.' || c == '_' || c == '-' || c == '~';
}

bool ends_path(char c) {
  auto u = static_cast<unsigned char>(c);
  return u < 0x20 || u == 0x7f || c == '"' || c == '\'' || c == '`' || c == '<' || c == '>' || c == '|';
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  if (from.empty()) return;
  std::string out;
  std::size_t pos = 0;
  for (auto hit = text.find(from); hit != std::string::npos; hit = text.find(from, pos)) {
    out.append(text, pos, hit - pos);
    out += to;
    pos = hit + from.size();
  }
  if (pos == 0) return;
  out.append(text, pos);
  text = std::move(out);
}

// A path under `home` (or "~/") starts at i; it runs to the next character
// that cannot be part of a path in a message.
bool path_starts_at(std::string_view text, std::size_t i, const std::optional<std::string>& home) {
  if (i > 0 && is_path_char_before(text[i - 1])) return false;
  if (text.substr(i, 2) == "~/") return true;
  if (!home) return false;
  std::string_view h = *home;
  if (h.empty()) return text[i] == '/' && (i + 1 >= text.size() || !ends_path(text[i + 1]));
  if (text.substr(i, h.size()) != h) return false;
  // The home folder itself, or below it; not a sibling such as "/home/anna".
  std::size_t next = i + h.size();
  return next == text.size() || text[next] == '/' ||
         !(is_path_char_before(text[next]) || static_cast<unsigned char>(text[next]) >= 0x80);
}

// ---- the process-wide state ----

struct Hub {
  std::mutex mutex;
  std::shared_ptr<ClientState> current;
  Json tags = Json::object();
  Json extra = Json::object();
  ScrubRules rules;
  std::set<std::string> claimed_reports;  // report files queued and not yet answered
};

// Never destroyed: a client still running when the process exits is not
// closed, and its sender may outlive the static destructors.
Hub& hub() {
  static Hub* instance = new Hub;
  return *instance;
}

void scrub_strings(Json& value, const ScrubRules& rules) {
  if (value.is_string()) {
    value = scrub_text(value.get_ref<const std::string&>(), rules);
  } else if (value.is_structured()) {
    for (auto& element : value) scrub_strings(element, rules);
  }
}

}  // namespace

// ---- client state and sender ----

struct QueuedEvent {
  std::string body;
  std::optional<std::string> report_file;
};

struct ClientState {
  ClientOptions options;
  Json contexts;
  Json modules;
  std::string server_name;

  std::mutex mutex;
  std::condition_variable cv;
  std::deque<QueuedEvent> queue;
  std::uint64_t enqueued = 0;
  std::uint64_t completed = 0;
  bool in_flight = false;
  bool stop = false;
  std::optional<Clock::time_point> deadline;  // set while flushing
  std::thread::id sender_id;
  std::thread sender;
};

namespace {

enum class Delivery { accepted, rejected, failed };

Delivery deliver(HttpClient& http, const std::string& url, const std::string& body,
                 std::chrono::milliseconds timeout) {
  auto response = http.post(url, body, "application/json", HttpRequestOptions{timeout, false});
  if (!response) return Delivery::failed;
  long status = response->status;
  if (status >= 200 && status <= 299) return Delivery::accepted;
  if (status >= 400 && status <= 499 && status != 408 && status != 429) return Delivery::rejected;
  return Delivery::failed;
}

void run_sender(std::shared_ptr<ClientState> c) {
  HttpClient http;
  std::unique_lock lock(c->mutex);
  for (;;) {
    c->cv.wait(lock, [&] { return c->stop || !c->queue.empty(); });
    if (c->stop) break;
    QueuedEvent event = std::move(c->queue.front());
    c->queue.pop_front();
    c->in_flight = true;
    auto timeout = SEND_TIMEOUT;
    if (c->deadline) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*c->deadline - Clock::now());
      timeout = std::clamp(left, std::chrono::milliseconds(1), SEND_TIMEOUT);
    }
    lock.unlock();
    Delivery delivery = deliver(http, c->options.endpoint, event.body, timeout);
    if (event.report_file) {
      std::error_code ec;
      if (delivery != Delivery::failed) fs::remove(*event.report_file, ec);
      std::lock_guard hub_lock(hub().mutex);
      hub().claimed_reports.erase(*event.report_file);
    }
    lock.lock();
    c->in_flight = false;
    ++c->completed;
    c->cv.notify_all();
  }
}

// Returns the event's ticket, or 0 when it was dropped.
std::uint64_t enqueue(ClientState& c, std::string body, std::optional<std::string> report_file = {}) {
  std::lock_guard lock(c.mutex);
  if (c.stop || c.queue.size() >= MAX_QUEUED_EVENTS) return 0;
  c.queue.push_back({std::move(body), std::move(report_file)});
  c.cv.notify_all();
  return ++c.enqueued;
}

// A fatal event goes next, past the limit: the process ends right after it.
// Returns the count of completed sends that includes it, or 0 when stopped.
std::uint64_t enqueue_next(ClientState& c, std::string body) {
  std::lock_guard lock(c.mutex);
  if (c.stop) return 0;
  c.queue.push_front({std::move(body), std::nullopt});
  ++c.enqueued;
  c.cv.notify_all();
  return c.completed + (c.in_flight ? 2 : 1);
}

void wait_for(ClientState& c, std::uint64_t ticket, Clock::time_point deadline) {
  std::unique_lock lock(c.mutex);
  c.deadline = deadline;
  c.cv.wait_until(lock, deadline, [&] { return c.completed >= ticket; });
  c.deadline.reset();
}

Json stacktrace(Json frames) {
  Json out = Json::object();
  out["frames"] = std::move(frames);
  return out;
}

std::string serialise(const Json& event) { return event.dump(-1, ' ', false, Json::error_handler_t::replace); }

// The common part of every event; called with the hub locked.
Json base_event(const ClientState& c, std::string_view level, std::string_view message,
                std::chrono::system_clock::time_point at) {
  const auto& rules = hub().rules;
  Json e = Json::object();
  e["protocol"] = PROTOCOL_VERSION;
  e["event_id"] = new_event_id();
  e["timestamp"] = rfc3339(at);
  e["level"] = std::string(level);
  e["platform"] = "native";
  e["release"] = c.options.release;
  e["environment"] = c.options.environment;
  e["server_name"] = c.server_name;
  e["message"] = scrub_text(lossy_utf8(message), rules);
  return e;
}

void add_scope(Json& e, const ClientState& c) {
  Json tags = hub().tags, extra = hub().extra;
  scrub_strings(tags, hub().rules);
  scrub_strings(extra, hub().rules);
  e["tags"] = std::move(tags);
  e["extra"] = std::move(extra);
  e["contexts"] = c.contexts;
  e["modules"] = c.modules;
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
      frame["offset"] = hex(address - reinterpret_cast<std::uintptr_t>(info.dli_fbase));
    } else {
      frame["module"] = nullptr;
      frame["offset"] = nullptr;
    }
    frame["function"] = info.dli_sname ? Json(lossy_utf8(demangle(info.dli_sname))) : Json(nullptr);
    out.push_back(std::move(frame));
  }
  return out;
}

Json current_thread() {
  Json t = Json::object();
  t["id"] = static_cast<long>(syscall(SYS_gettid));
  char name[32] = {0};
  pthread_getname_np(pthread_self(), name, sizeof name);
  t["name"] = lossy_utf8(name);
  return t;
}

// ---- crashes by signal ----

constexpr int CRASH_SIGNALS[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr std::string_view CRASH_SIGNAL_NAMES[] = {"SIGSEGV", "SIGBUS", "SIGILL", "SIGFPE", "SIGABRT"};
constexpr std::size_t SIGNAL_COUNT = std::size(CRASH_SIGNALS);

// Everything the handler needs, prepared before it can run.
struct SignalConfig {
  char tmp_path[PATH_MAX];
  char report_prefix[PATH_MAX];  // "<folder>/crash-"
  char header[2048];
  std::size_t header_len;
};

std::atomic<const SignalConfig*> g_signal_config{nullptr};
struct sigaction g_previous[SIGNAL_COUNT];
const ClientState* g_handlers_owner = nullptr;  // guarded by the hub mutex
bool g_handlers_installed = false;

// Async-signal-safe helpers: no allocation, no locks, no stdio.
void put(int fd, const char* text, std::size_t size) {
  while (size > 0) {
    ssize_t n = write(fd, text, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text += n;
    size -= static_cast<std::size_t>(n);
  }
}
void put(int fd, const char* text) { put(fd, text, std::strlen(text)); }

// Writes `value` in the base into buf (at least 24 bytes); returns its length.
std::size_t format_number(char* buf, unsigned long long value, unsigned base) {
  char tmp[24];
  std::size_t n = 0;
  do {
    tmp[n++] = "0123456789abcdef"[value % base];
    value /= base;
  } while (value > 0);
  for (std::size_t i = 0; i < n; ++i) buf[i] = tmp[n - 1 - i];
  buf[n] = 0;
  return n;
}

void put_field(int fd, const char* key, unsigned long long value, bool as_hex = false, bool negative = false) {
  char buf[32];
  put(fd, key);
  put(fd, as_hex ? " 0x" : negative ? " -" : " ");
  format_number(buf, value, as_hex ? 16 : 10);
  put(fd, buf);
  put(fd, "\n");
}

void write_crash_report(const SignalConfig& cfg, int sig, const siginfo_t* info) {
  int fd = open(cfg.tmp_path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return;
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  put(fd, REPORT_MAGIC.data(), REPORT_MAGIC.size());
  put(fd, "\n");
  put_field(fd, "signal", static_cast<unsigned>(sig));
  int code = info ? info->si_code : 0;
  put_field(fd, "code", code < 0 ? 0ULL - static_cast<unsigned long long>(code) : static_cast<unsigned>(code), false,
            code < 0);
  put_field(fd, "address", reinterpret_cast<std::uintptr_t>(info ? info->si_addr : nullptr), true);
  put_field(fd, "pid", static_cast<unsigned>(getpid()));
  put_field(fd, "time", static_cast<unsigned long long>(now.tv_sec));
  put(fd, cfg.header, cfg.header_len);
  put(fd, "stack\n");

  // Name the report now, so that what is written stays even if the stack
  // walk below does not come back.
  char final_path[PATH_MAX + 64];
  std::size_t len = std::strlen(cfg.report_prefix);
  std::memcpy(final_path, cfg.report_prefix, len);
  len += format_number(final_path + len, static_cast<unsigned long long>(now.tv_sec), 10);
  final_path[len++] = '-';
  len += format_number(final_path + len, static_cast<unsigned>(getpid()), 10);
  std::memcpy(final_path + len, ".report", 8);
  rename(cfg.tmp_path, final_path);

  // backtrace() was called once when the handler was installed, so its
  // library is loaded; it and backtrace_symbols_fd do not allocate.
  void* frames[MAX_FRAMES];
  int count = backtrace(frames, MAX_FRAMES);
  backtrace_symbols_fd(frames, count, fd);
  close(fd);
}

void on_crash_signal(int sig, siginfo_t* info, void*) {
  // 0: idle, 1: a report is being written, 2: written.
  static std::atomic<int> state{0};
  int expected = 0;
  if (!state.compare_exchange_strong(expected, 1)) {
    // Another thread is writing its report; then the previous handlers are
    // back and this signal goes to them.
    timespec pause_for{0, 1000000};
    while (state.load() == 1) nanosleep(&pause_for, nullptr);
  } else {
    int saved_errno = errno;
    // A stack walk that hangs must not keep a crashed process alive.
    alarm(3);
    if (const SignalConfig* cfg = g_signal_config.load()) write_crash_report(*cfg, sig, info);
    alarm(0);
    for (std::size_t i = 0; i < SIGNAL_COUNT; ++i) sigaction(CRASH_SIGNALS[i], &g_previous[i], nullptr);
    errno = saved_errno;
    state.store(2);
  }
  // A fault repeats when the handler returns; a sent signal is sent again.
  if (!info || info->si_code <= 0) raise(sig);
}

void disarm_at_exit() { g_signal_config.store(nullptr); }

bool same_config(const SignalConfig& a, const SignalConfig& b) {
  return std::strcmp(a.tmp_path, b.tmp_path) == 0 && std::strcmp(a.report_prefix, b.report_prefix) == 0 &&
         a.header_len == b.header_len && std::memcmp(a.header, b.header, a.header_len) == 0;
}

// Every config ever armed stays for the life of the process (a handler may
// still read an older one), so a restart with the same options, the usual
// case, reuses the one it built before. Called with the hub locked.
const SignalConfig* kept_signal_config(std::unique_ptr<SignalConfig> cfg) {
  static auto* kept = new std::vector<std::unique_ptr<SignalConfig>>;
  for (const auto& old : *kept) {
    if (same_config(*old, *cfg)) return old.get();
  }
  return kept->emplace_back(std::move(cfg)).get();
}

// Called with the hub locked.
void install_signal_handlers(const ClientState& c) {
  if (!c.options.crash_report_folder) return;
  std::error_code ec;
  const std::string& folder = *c.options.crash_report_folder;
  fs::create_directories(folder, ec);
  fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, ec);

  auto cfg = std::make_unique<SignalConfig>();
  std::string tmp = folder + "/.crash-" + std::to_string(getpid()) + ".tmp";
  std::string prefix = folder + "/crash-";
  auto one_line = [](std::string text) {
    std::replace_if(text.begin(), text.end(), [](char ch) { return ch == '\n' || ch == '\r'; }, ' ');
    return text;
  };
  std::string header = "release " + one_line(c.options.release) + "\nenvironment " +
                       one_line(c.options.environment) + "\n";
  if (tmp.size() >= sizeof cfg->tmp_path || prefix.size() >= sizeof cfg->report_prefix ||
      header.size() > sizeof cfg->header) {
    return;
  }
  std::memcpy(cfg->tmp_path, tmp.c_str(), tmp.size() + 1);
  std::memcpy(cfg->report_prefix, prefix.c_str(), prefix.size() + 1);
  std::memcpy(cfg->header, header.data(), header.size());
  cfg->header_len = header.size();

  void* warm[1];
  backtrace(warm, 1);

  // A stack overflow needs a stack of its own to be reported on; one per
  // thread that starts a client, kept for the life of the process.
  stack_t current{};
  if (sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE)) {
    static auto* alt_stacks = new std::vector<std::unique_ptr<char[]>>;
    stack_t alt{};
    alt.ss_size = 64 * 1024;
    alt.ss_sp = alt_stacks->emplace_back(std::make_unique<char[]>(alt.ss_size)).get();
    sigaltstack(&alt, nullptr);
  }

  g_signal_config.store(kept_signal_config(std::move(cfg)));
  g_handlers_owner = &c;
  if (g_handlers_installed) return;
  struct sigaction action {};
  action.sa_sigaction = on_crash_signal;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  for (std::size_t i = 0; i < SIGNAL_COUNT; ++i) sigaction(CRASH_SIGNALS[i], &action, &g_previous[i]);
  g_handlers_installed = true;
}

// Called with the hub locked.
void remove_signal_handlers(const ClientState& c) {
  if (g_handlers_owner != &c) return;
  g_handlers_owner = nullptr;
  g_signal_config.store(nullptr);
  if (!g_handlers_installed) return;
  for (std::size_t i = 0; i < SIGNAL_COUNT; ++i) sigaction(CRASH_SIGNALS[i], &g_previous[i], nullptr);
  g_handlers_installed = false;
}

std::string signal_name(int number) {
  for (std::size_t i = 0; i < SIGNAL_COUNT; ++i) {
    if (CRASH_SIGNALS[i] == number) return std::string(CRASH_SIGNAL_NAMES[i]);
  }
  return "signal " + std::to_string(number);
}

// "path(function+0x1f) [0x5555]", "path(+0x1f) [0x5555]" or "[0x5555]".
Json parse_symbol_line(const std::string& line) {
  Json frame = Json::object();
  auto open = line.find('(');
  auto close = line.find(')', open == std::string::npos ? 0 : open);
  auto bracket = line.rfind('[');
  auto end_bracket = line.rfind(']');
  frame["address"] = bracket != std::string::npos && end_bracket > bracket
                         ? Json(line.substr(bracket + 1, end_bracket - bracket - 1))
                         : Json(nullptr);
  std::string module = line.substr(0, open != std::string::npos ? open : std::min(bracket, line.size()));
  while (!module.empty() && module.back() == ' ') module.pop_back();
  frame["module"] = module.empty() ? Json(nullptr) : Json(lossy_utf8(base_name(module)));
  Json function = nullptr, offset = nullptr;
  if (open != std::string::npos && close != std::string::npos) {
    std::string inside = line.substr(open + 1, close - open - 1);
    auto plus = inside.rfind('+');
    std::string name = inside.substr(0, plus);
    if (plus != std::string::npos) offset = inside.substr(plus + 1);
    if (!name.empty()) function = lossy_utf8(demangle(name.c_str()));
  }
  frame["offset"] = std::move(offset);
  frame["function"] = std::move(function);
  return frame;
}

struct CrashReport {
  std::map<std::string, std::string> fields;
  std::vector<std::string> stack;
};

std::optional<CrashReport> read_crash_report(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::string line;
  if (!std::getline(in, line) || line != REPORT_MAGIC) return std::nullopt;
  CrashReport report;
  bool in_stack = false;
  while (std::getline(in, line)) {
    if (in_stack) {
      if (!line.empty()) report.stack.push_back(line);
    } else if (line == "stack") {
      in_stack = true;
    } else if (auto space = line.find(' '); space != std::string::npos) {
      report.fields[line.substr(0, space)] = line.substr(space + 1);
    }
  }
  if (!report.fields.count("signal")) return std::nullopt;
  return report;
}

std::optional<long long> to_number(const std::map<std::string, std::string>& fields, const std::string& key) {
  auto it = fields.find(key);
  if (it == fields.end()) return std::nullopt;
  char* end = nullptr;
  errno = 0;
  long long value = std::strtoll(it->second.c_str(), &end, 10);
  if (errno != 0 || end == it->second.c_str() || *end) return std::nullopt;
  return value;
}

// Called with the hub locked.
Json crash_report_event(const ClientState& c, const CrashReport& report) {
  auto time = to_number(report.fields, "time");
  auto at = time ? std::chrono::system_clock::from_time_t(static_cast<std::time_t>(*time))
                 : std::chrono::system_clock::now();
  int number = static_cast<int>(to_number(report.fields, "signal").value_or(0));
  std::string name = signal_name(number);
  Json e = base_event(c, "fatal", "crashed by " + name, at);
  if (auto it = report.fields.find("release"); it != report.fields.end()) e["release"] = lossy_utf8(it->second);
  if (auto it = report.fields.find("environment"); it != report.fields.end()) {
    e["environment"] = lossy_utf8(it->second);
  }
  Json frames = Json::array();
  for (const auto& line : report.stack) frames.push_back(parse_symbol_line(line));
  scrub_strings(frames, hub().rules);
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
  add_scope(e, c);
  return e;
}

// Called with the hub locked.
void queue_crash_reports(ClientState& c) {
  if (!c.options.crash_report_folder) return;
  std::vector<fs::path> files;
  std::error_code ec;
  for (fs::directory_iterator it(*c.options.crash_report_folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (name.starts_with("crash-") && name.ends_with(".report") && it->is_regular_file(ec)) {
      files.push_back(it->path());
    }
  }
  std::sort(files.begin(), files.end());
  for (const auto& file : files) {
    if (hub().claimed_reports.size() >= MAX_REPORTS_PER_START) break;
    if (hub().claimed_reports.count(file.string())) continue;
    auto report = read_crash_report(file);
    if (!report) {
      fs::remove(file, ec);  // not ours to send, and never readable
      continue;
    }
    if (enqueue(c, serialise(crash_report_event(c, *report)), file.string()) != 0) {
      hub().claimed_reports.insert(file.string());
    }
  }
}

void on_fatal(std::string_view message, const std::source_location& location) { capture_fatal(message, location); }

}  // namespace

// ---- endpoint ----

Result<Endpoint> parse_endpoint(std::string_view url) {
  // The URL is not echoed: a refused one may hold credentials.
  auto bad = [](std::string_view why) { return fail("the crash endpoint does not parse: " + std::string(why)); };
  for (unsigned char ch : url) {
    if (ch <= 0x20 || ch >= 0x7f) return bad("it holds a blank, a control or a non-ASCII character");
  }
  auto sep = url.find("://");
  if (sep == std::string_view::npos) return bad("no scheme");
  Endpoint e;
  for (char ch : url.substr(0, sep)) e.scheme += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  if (e.scheme != "http" && e.scheme != "https") return bad("the scheme is not http or https");
  std::string_view rest = url.substr(sep + 3);
  if (rest.find('#') != std::string_view::npos) return bad("it has a fragment");
  auto authority_end = rest.find_first_of("/?");
  std::string_view authority = rest.substr(0, authority_end);
  e.path = authority_end == std::string_view::npos ? "/" : std::string(rest.substr(authority_end));
  if (e.path.front() == '?') e.path.insert(0, "/");
  if (authority.find('@') != std::string_view::npos) return bad("credentials are not allowed");
  std::string_view port;
  if (!authority.empty() && authority.front() == '[') {
    auto close = authority.find(']');
    if (close == std::string_view::npos || close == 1) return bad("the IPv6 host is not closed");
    for (char ch : authority.substr(1, close - 1)) {
      if (!std::isxdigit(static_cast<unsigned char>(ch)) && ch != ':' && ch != '.') return bad("bad IPv6 host");
    }
    e.host = std::string(authority.substr(0, close + 1));
    std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return bad("bad characters after the host");
      port = after.substr(1);
      if (port.empty()) return bad("empty port");
    }
  } else {
    auto colon = authority.find(':');
    e.host = std::string(authority.substr(0, colon));
    if (colon != std::string_view::npos) {
      port = authority.substr(colon + 1);
      if (port.empty()) return bad("empty port");
    }
    if (e.host.empty()) return bad("no host");
    for (char ch : e.host) {
      if (!std::isalnum(static_cast<unsigned char>(ch)) && ch != '-' && ch != '.') return bad("bad host");
    }
  }
  if (!port.empty()) {
    if (port.size() > 5) return bad("bad port");
    unsigned value = 0;
    for (char ch : port) {
      if (!std::isdigit(static_cast<unsigned char>(ch))) return bad("bad port");
      value = value * 10 + static_cast<unsigned>(ch - '0');
    }
    if (value == 0 || value > 65535) return bad("port out of range");
    e.port = static_cast<std::uint16_t>(value);
  }
  return e;
}

// ---- scrubbing ----

std::string scrub_text(std::string_view text, const ScrubRules& rules) {
  std::string out(text);
  std::vector<const Redaction*> order;
  for (const auto& r : rules.secrets) {
    if (!r.secret.empty()) order.push_back(&r);
  }
  // Longer first, so that a secret holding another goes as a whole.
  std::stable_sort(order.begin(), order.end(),
                   [](const Redaction* a, const Redaction* b) { return a->secret.size() > b->secret.size(); });
  for (const auto* r : order) replace_all(out, r->secret, r->placeholder);

  std::optional<std::string> home;
  if (rules.home && !rules.home->empty() && rules.home->front() == '/') {
    home = *rules.home;
    while (!home->empty() && home->back() == '/') home->pop_back();
  }
  std::string result;
  result.reserve(out.size());
  for (std::size_t i = 0; i < out.size();) {
    if (path_starts_at(out, i, home)) {
      std::size_t j = i;
      while (j < out.size() && !ends_path(out[j])) ++j;
      result += PATH_PLACEHOLDER;
      i = j;
    } else {
      result += out[i++];
    }
  }
  return result;
}

void set_scrub_rules(ScrubRules rules) {
  std::lock_guard lock(hub().mutex);
  hub().rules = std::move(rules);
}

void add_scrub_secrets(const std::vector<Redaction>& secrets) {
  std::lock_guard lock(hub().mutex);
  auto& known = hub().rules.secrets;
  for (const auto& r : secrets) {
    bool present = std::any_of(known.begin(), known.end(), [&](const Redaction& k) { return k.secret == r.secret; });
    if (!present) known.push_back(r);
  }
}

// ---- guard ----

ClientGuard::ClientGuard(std::shared_ptr<ClientState> state) : state_(std::move(state)) {}
ClientGuard::ClientGuard(ClientGuard&& other) noexcept : state_(std::move(other.state_)) {}
ClientGuard& ClientGuard::operator=(ClientGuard&& other) noexcept {
  if (this != &other) {
    close();
    state_ = std::move(other.state_);
  }
  return *this;
}
ClientGuard::~ClientGuard() { close(); }

void ClientGuard::close() {
  if (!state_) return;
  auto c = std::move(state_);
  {
    std::lock_guard lock(hub().mutex);
    if (hub().current == c) hub().current.reset();
    remove_signal_handlers(*c);
  }
  std::uint64_t ticket;
  {
    std::lock_guard lock(c->mutex);
    ticket = c->enqueued;
  }
  wait_for(*c, ticket, Clock::now() + FLUSH_TIMEOUT);
  bool busy;
  {
    std::lock_guard lock(c->mutex);
    c->stop = true;
    busy = c->in_flight;
  }
  c->cv.notify_all();
  // A request past the flush bound finishes on its own; the thread keeps
  // the state alive until then.
  if (busy) {
    c->sender.detach();
  } else {
    c->sender.join();
  }
}

// ---- operations ----

Result<ClientGuard> start(ClientOptions options) {
  auto endpoint = parse_endpoint(options.endpoint);
  if (!endpoint) return fail(std::move(endpoint.error()));

  static std::once_flag once;
  std::call_once(once, [] {
    // Initialised before the exit handler is registered, so that the handler
    // runs before the TLS library's own clean-up.
    curl_global_init(CURL_GLOBAL_DEFAULT);
    std::atexit(disarm_at_exit);
    set_fatal_hook(&on_fatal);
  });

  auto c = std::make_shared<ClientState>();
  c->options = std::move(options);
  c->contexts = standard_contexts();
  c->modules = loaded_modules();
  c->server_name = host_name();
  {
    std::lock_guard state_lock(c->mutex);
    c->sender = std::thread(run_sender, c);
    c->sender_id = c->sender.get_id();
  }
  std::lock_guard lock(hub().mutex);
  hub().current = c;
  install_signal_handlers(*c);
  queue_crash_reports(*c);
  return ClientGuard(std::move(c));
}

bool is_active() {
  std::lock_guard lock(hub().mutex);
  return hub().current != nullptr;
}

void set_tag(std::string_view key, std::string_view value) {
  std::lock_guard lock(hub().mutex);
  hub().tags[std::string(key)] = lossy_utf8(value);
}

void set_extra(std::string_view key, Json value) {
  std::lock_guard lock(hub().mutex);
  hub().extra[std::string(key)] = std::move(value);
}

void capture_message(std::string_view message) {
  std::shared_ptr<ClientState> c;
  std::string body;
  {
    std::lock_guard lock(hub().mutex);
    c = hub().current;
    if (!c) return;
    Json e = base_event(*c, "error", message, std::chrono::system_clock::now());
    add_scope(e, *c);
    body = serialise(e);
  }
  enqueue(*c, std::move(body));
}

void capture_fatal(std::string_view message, const std::source_location& location) {
  std::shared_ptr<ClientState> c;
  std::string body;
  {
    std::lock_guard lock(hub().mutex);
    c = hub().current;
    if (!c) return;
    const auto& rules = hub().rules;
    Json e = base_event(*c, "fatal", message, std::chrono::system_clock::now());
    Json frames = current_stack();
    scrub_strings(frames, rules);
    Json where = Json::object();
    where["file"] = scrub_text(lossy_utf8(location.file_name()), rules);
    where["line"] = location.line();
    where["function"] = lossy_utf8(location.function_name());
    Json exception = Json::object();
    exception["type"] = "fatal";
    exception["value"] = e["message"];
    exception["handled"] = false;
    exception["signal"] = nullptr;
    exception["location"] = std::move(where);
    exception["stacktrace"] = stacktrace(std::move(frames));
    e["exception"] = std::move(exception);
    e["thread"] = current_thread();
    add_scope(e, *c);
    body = serialise(e);
  }
  auto ticket = enqueue_next(*c, std::move(body));
  // The sender itself failing cannot wait for itself.
  if (ticket == 0 || std::this_thread::get_id() == c->sender_id) return;
  wait_for(*c, ticket, Clock::now() + FLUSH_TIMEOUT);
}

}  // namespace zvn::crash
