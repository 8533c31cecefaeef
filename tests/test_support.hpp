// Helpers shared by the tests: temporary folders, environment overrides and
// running a command through the dispatcher.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app.hpp"
#include "commands.hpp"

namespace zvn::test {

// A fresh folder under the system's temporary folder, removed at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::string str() const { return path_.string(); }
  // Writes a file (creating parent folders) and returns its path.
  std::filesystem::path write(const std::string& relative, const std::string& content = "") const;

 private:
  std::filesystem::path path_;
};

std::string read_file(const std::filesystem::path& path);

// Processor time the calling thread has used. Unlike the wall clock it does
// not grow while other work holds the processors, so a bound on it checks
// how much work was done, not how busy the machine is.
std::chrono::nanoseconds thread_cpu_time();

// Sets (or, with nullopt, unsets) an environment variable for one scope.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, std::optional<std::string> value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

struct CallOutcome {
  bool handled = false;  // false: the name is not in the table
  bool answered = false;
  bool ok = false;       // resolved (true) or rejected (false)
  std::string text;      // the JSON answer or the error text
  std::chrono::steady_clock::time_point answered_at{};

  Json json() const;  // the parsed answer of a resolved call
};

// Runs one call through dispatch_command and waits (up to `timeout`) for its
// answer, synchronous or asynchronous.
CallOutcome call_command_value(const std::string& name, const Json& args, const AppHandle& app,
                         std::chrono::milliseconds timeout = std::chrono::seconds(30));
CallOutcome call_command(const std::string& name, const std::string& args_json, const AppHandle& app,
                         std::chrono::milliseconds timeout = std::chrono::seconds(30));

// Single-quoted for the shell.
std::string shell_quote(const std::string& text);

// " NAME 'JSON'" for each call, ready to follow zvn-invoke's options.
std::string invoke_calls(const std::vector<std::pair<std::string, Json>>& calls);

struct InvokeOutput {
  std::string text;  // standard output and error
  int status = -1;   // exit status
};

// Runs `env zvn-invoke arguments` through the shell.
InvokeOutput run_invoke(const std::string& arguments, const std::string& env = "");

// An application handle whose data folder and files lie in `dir`.
AppHandle test_app(const TempDir& dir);

}  // namespace zvn::test
