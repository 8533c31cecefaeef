/*
 * Shared helpers for the tests: temporary folders removed with everything in them, whole-file
 * reads, the calling thread's CPU clock, and environment overrides undone at scope exit. Command
 * calls are made synchronous by waiting on the answer callbacks. The helpers also run the invoke
 * binary through a shell with quoted JSON arguments, and build an application whose data, learned
 * and corrections files all lie inside a temporary folder.
 */
#include "test_support.hpp"

#include <cstdlib>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>

#include <sys/wait.h>
#include <time.h>

namespace zvn::test {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "zvn-test-XXXXXX").string();
  // mkdtemp replaces the X's in place in the string's buffer, so pattern becomes the created
  // folder's name.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  // Undo permission changes that tests make so the tree can be removed.
  for (auto it = std::filesystem::recursive_directory_iterator(
           path_, std::filesystem::directory_options::skip_permission_denied, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    // Owner permissions are added as each folder is visited, before the iterator descends into it.
    // Folders reached through symlinks are skipped, so nothing outside the tree is changed. Errors
    // are ignored and removal is tried anyway.
    if (it->is_directory(ec) && !it->is_symlink(ec)) {
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ec);
    }
  }
  std::filesystem::remove_all(path_, ec);
}

std::filesystem::path TempDir::write(const std::string& relative, const std::string& content) const {
  auto p = path_ / relative;
  // Parent folders are made as needed; an existing file is overwritten.
  std::filesystem::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary);
  out << content;
  return p;
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  // A file that cannot be opened gives an empty string.
  s << in.rdbuf();
  return s.str();
}

std::chrono::nanoseconds thread_cpu_time() {
  timespec ts{};
  // If clock_gettime fails, ts keeps its zero value, and so does the result.
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
}

ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
  // The old value is saved before the change so the destructor can restore it; nullopt unsets the
  // variable.
  if (const char* old = std::getenv(name_.c_str())) old_ = old;
  if (value) {
    setenv(name_.c_str(), value->c_str(), 1);
  } else {
    unsetenv(name_.c_str());
  }
}

ScopedEnv::~ScopedEnv() {
  if (old_) {
    setenv(name_.c_str(), old_->c_str(), 1);
  } else {
    unsetenv(name_.c_str());
  }
}

Json CallOutcome::json() const {
  auto parsed = parse_body(text);
  if (!parsed) throw std::runtime_error("answer is not JSON: " + text);
  return *parsed;
}

namespace {
struct Waiter {
  std::mutex mutex;
  std::condition_variable cv;
  CallOutcome outcome;
};
}  // namespace

CallOutcome call_command_value(const std::string& name, const Json& args, const AppHandle& app,
                         std::chrono::milliseconds timeout) {
  // Shared ownership keeps the outcome alive if the answer arrives after a timed-out wait has
  // returned.
  auto waiter = std::make_shared<Waiter>();
  auto finish = [waiter](bool ok, std::string text) {
    std::lock_guard lock(waiter->mutex);
    waiter->outcome.answered = true;
    waiter->outcome.ok = ok;
    waiter->outcome.text = std::move(text);
    waiter->outcome.answered_at = std::chrono::steady_clock::now();
    waiter->cv.notify_all();
  };
  AnswerHandle answer([finish](std::string json) { finish(true, std::move(json)); },
                      [finish](std::string error) { finish(false, std::move(error)); });
  bool handled = dispatch_command(
      CommandRequest{name, ArgBody{args}, std::move(answer), std::make_shared<const AppHandle>(app)});
  std::unique_lock lock(waiter->mutex);
  waiter->outcome.handled = handled;
  // A command that is not handled is not waited for. The predicate covers an answer given before
  // the wait starts, even inside dispatch_command, and it covers spurious wake-ups; on timeout
  // answered stays false.
  if (handled) waiter->cv.wait_for(lock, timeout, [&] { return waiter->outcome.answered; });
  // Copied out while the lock is held.
  return waiter->outcome;
}

CallOutcome call_command(const std::string& name, const std::string& args_json, const AppHandle& app,
                         std::chrono::milliseconds timeout) {
  // Test arguments go through the product's argument reader first; a parse error throws.
  auto body = parse_argument_body(args_json);
  if (!body) throw std::runtime_error("test arguments do not parse: " + body.error());
  return call_command_value(name, *body, app, timeout);
}

std::string shell_quote(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') {
      // Ends the quoted run, adds an escaped quote and reopens, so it's becomes 'it'\''s'.
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

std::string invoke_calls(const std::vector<std::pair<std::string, Json>>& calls) {
  std::string out;
  // Each call adds a leading space, its name and its arguments as one quoted JSON word.
  for (const auto& [name, args] : calls) out += " " + name + " " + shell_quote(args.dump());
  return out;
}

InvokeOutput run_invoke(const std::string& arguments, const std::string& env) {
  // env goes before the command as shell assignments, and stderr is merged into the captured text.
  std::string cmd = env + (env.empty() ? "" : " ") + shell_quote(ZVN_INVOKE_PATH) + " " + arguments + " 2>&1";
  InvokeOutput out;
  FILE* pipe = popen(cmd.c_str(), "r");
  if (!pipe) return out;
  char buf[4096];
  while (fgets(buf, sizeof buf, pipe)) out.text += buf;
  int status = pclose(pipe);
  // A process ended by a signal reports -1.
  out.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return out;
}

// Only paths are set here; no folder or file is created.
AppHandle test_app(const TempDir& dir) {
  AppHandle app;
  app.data_folder = (dir.path() / "appdata").string();
  app.learned_data_file = (dir.path() / ".zorvane_learned.json").string();
  app.corrections_file = (dir.path() / "zorvane" / "corrections.db").string();
  return app;
}

}  // namespace zvn::test
