// Our small crash-report client: one running client at a time, a
// process-wide scope (tags and extra values), message and fatal capture,
// sending on a background thread of its own, and crash-by-signal reports
// that are written to disk and sent at the next start. The wire protocol is
// described in crash_protocol.md beside this file.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <vector>

#include "platform/crash_endpoint.hpp"
#include "platform/crash_scrub.hpp"
#include "platform/json_read.hpp"

namespace zvn::crash {

inline constexpr std::chrono::milliseconds FLUSH_TIMEOUT{2000};
inline constexpr int PROTOCOL_VERSION = 1;

struct ClientOptions {
  std::string endpoint;
  std::string release;
  std::string environment;
  // Folder for reports of crashes by signal; none: such crashes are not
  // reported. Reports found there are sent when the client starts.
  std::optional<std::string> crash_report_folder;
};

struct ClientState;

// Holding the guard keeps the client running; releasing it closes the client,
// sending what is queued for at most FLUSH_TIMEOUT.
class ClientGuard {
 public:
  ClientGuard(ClientGuard&& other) noexcept;
  ClientGuard& operator=(ClientGuard&& other) noexcept;
  ClientGuard(const ClientGuard&) = delete;
  ClientGuard& operator=(const ClientGuard&) = delete;
  ~ClientGuard();

 private:
  friend Result<ClientGuard> start(ClientOptions options);
  explicit ClientGuard(std::shared_ptr<ClientState> state);
  void close();
  std::shared_ptr<ClientState> state_;
};

// Starts a client and makes it the current one (a client started earlier is
// no longer current). Fails only when the endpoint does not parse.
Result<ClientGuard> start(ClientOptions options);

bool is_active();

// Scope data; lasting for every later event, also across clients.
void set_tag(std::string_view key, std::string_view value);
void set_extra(std::string_view key, Json value);

// Queues an event of level error with the message; nothing without a client.
void capture_message(std::string_view message);

// Queues a fatal event with the calling thread's stack trace and waits up to
// FLUSH_TIMEOUT for it to be sent; nothing without a client.
void capture_fatal(std::string_view message, const std::source_location& location);

// Applied to the message, the exception, tags, extra values and stack frames
// of every later event.
void set_scrub_rules(ScrubRules rules);

// Adds secrets to the rules in force, keeping the ones there.
void add_scrub_secrets(const std::vector<Redaction>& secrets);

// Replaces the home folder and the file-name extensions of the rules in
// force, keeping their secrets.
void set_scrub_paths(std::optional<std::string> home, std::vector<std::string> file_name_extensions);

}  // namespace zvn::crash
