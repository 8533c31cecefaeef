#include "platform/crash_report_writer.hpp"

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <vector>

#include "platform/crash_event.hpp"

namespace zvn::crash {

namespace fs = std::filesystem;

namespace {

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
const void* g_handlers_owner = nullptr;  // guarded by the caller's lock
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

bool same_config(const SignalConfig& a, const SignalConfig& b) {
  return std::strcmp(a.tmp_path, b.tmp_path) == 0 && std::strcmp(a.report_prefix, b.report_prefix) == 0 &&
         a.header_len == b.header_len && std::memcmp(a.header, b.header, a.header_len) == 0;
}

// Every config ever armed stays for the life of the process (a handler may
// still read an older one), so a restart with the same options, the usual
// case, reuses the one it built before.
const SignalConfig* kept_signal_config(std::unique_ptr<SignalConfig> cfg) {
  static auto* kept = new std::vector<std::unique_ptr<SignalConfig>>;
  for (const auto& old : *kept) {
    if (same_config(*old, *cfg)) return old.get();
  }
  return kept->emplace_back(std::move(cfg)).get();
}

}  // namespace

void disarm_at_exit() { g_signal_config.store(nullptr); }

void install_signal_handlers(const ClientOptions& options, const void* owner) {
  if (!options.crash_report_folder) return;
  std::error_code ec;
  const std::string& folder = *options.crash_report_folder;
  fs::create_directories(folder, ec);
  fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, ec);

  auto cfg = std::make_unique<SignalConfig>();
  std::string tmp = folder + "/.crash-" + std::to_string(getpid()) + ".tmp";
  std::string prefix = folder + "/crash-";
  auto one_line = [](std::string text) {
    std::replace_if(text.begin(), text.end(), [](char ch) { return ch == '\n' || ch == '\r'; }, ' ');
    return text;
  };
  std::string header = "release " + one_line(options.release) + "\nenvironment " +
                       one_line(options.environment) + "\n";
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
  g_handlers_owner = owner;
  if (g_handlers_installed) return;
  struct sigaction action {};
  action.sa_sigaction = on_crash_signal;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  for (std::size_t i = 0; i < SIGNAL_COUNT; ++i) sigaction(CRASH_SIGNALS[i], &action, &g_previous[i]);
  g_handlers_installed = true;
}

void remove_signal_handlers(const void* owner) {
  if (g_handlers_owner != owner) return;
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

}  // namespace zvn::crash
