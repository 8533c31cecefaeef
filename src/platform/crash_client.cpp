/*
 * Runs the crash-report client around a process-wide hub. The hub is guarded by one mutex and
 * never freed, and it holds the current client, the scope tags and extra values, the scrub rules
 * and the report files already claimed. start parses the endpoint and does one-time library, exit
 * and fatal-hook setup. It then launches the sender thread, makes the new state current, installs
 * signal handlers and queues crash reports left on disk. The returned ClientGuard closes the
 * client by dropping it from the hub, flushing within a time bound and then joining or detaching
 * the sender. capture_message and capture_fatal build and serialise events under the hub lock and
 * enqueue them outside it.
 */
#include "platform/crash_client.hpp"

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <set>

#include "platform/crash_event.hpp"
#include "platform/crash_report_reader.hpp"
#include "platform/crash_report_writer.hpp"
#include "platform/crash_scrub.hpp"
#include "platform/crash_sender.hpp"
#include "platform/curl_library.hpp"
#include "platform/fatal.hpp"
#include "platform/text.hpp"

namespace zvn::crash {

namespace fs = std::filesystem;

namespace {

// Counts only reports actually queued; with 14 readable, unclaimed files, the first 10 in path
// order go now and the other 4 stay on disk for a later start.
constexpr std::size_t MAX_REPORTS_PER_START = 10;

// ---- the process-wide state ----

struct Hub {
  std::mutex mutex;
  std::shared_ptr<ClientState> current;
  Json tags = Json::object();
  Json extra = Json::object();
  ScrubRules rules;
  // A file leaves this set through report_done or, if it was still unsent, when the client closes;
  // until then a later client skips it.
  std::set<std::string> claimed_reports;  // report files queued or being sent
};

// Never destroyed: a client still running when the process exits is not
// closed, and its sender may outlive the static destructors.
Hub& hub() {
  static Hub* instance = new Hub;
  return *instance;
}

// Called with the hub locked.
EventSource event_source(const ClientState& c) {
  // Combines the client's own fields with the hub's tags, extra values and rules, which the
  // setters change under the same mutex.
  return EventSource{c.options.release, c.options.environment, c.server_name, c.contexts, c.modules,
                     hub().tags,        hub().extra,           hub().rules};
}

// Called with the hub locked.
void queue_crash_reports(ClientState& c) {
  if (!c.options.crash_report_folder) return;
  std::vector<fs::path> files;
  std::error_code ec;
  // The error_code form means a missing or unreadable folder ends the loop quietly instead of
  // throwing; an error partway through keeps the files found so far.
  for (fs::directory_iterator it(*c.options.crash_report_folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (name.starts_with("crash-") && name.ends_with(".report") && it->is_regular_file(ec)) {
      files.push_back(it->path());
    }
  }
  std::sort(files.begin(), files.end());
  std::size_t queued = 0;
  for (const auto& file : files) {
    if (queued >= MAX_REPORTS_PER_START) break;
    // Still queued or being sent by an earlier client.
    if (hub().claimed_reports.count(file.string())) continue;
    // An unreadable report is deleted so that it does not come up again at each later start.
    auto report = read_crash_report(file);
    if (!report) {
      fs::remove(file, ec);  // not ours to send, and never readable
      continue;
    }
    // A zero ticket means the event was not taken: the file is then neither claimed nor counted
    // against the cap.
    if (enqueue(c, serialise(crash_report_event(event_source(c), *report)), file.string()) != 0) {
      hub().claimed_reports.insert(file.string());
      ++queued;
    }
  }
}

// Our own source file from its "src/" folder on; the folders above it are
// the build machine's.
std::string source_file(std::string_view file) {
  // The last "/src/" wins: "/b/x/src/platform/fatal.cpp" gives "src/platform/fatal.cpp", and a
  // path without "/src/" is cut to its base name.
  auto at = file.rfind("/src/");
  return at == std::string_view::npos ? base_name(file) : std::string(file.substr(at + 1));
}

void on_fatal(std::string_view message, const std::source_location& location) { capture_fatal(message, location); }

}  // namespace

// ---- scrub rules ----

void set_scrub_rules(ScrubRules rules) {
  std::lock_guard lock(hub().mutex);
  hub().rules = std::move(rules);
}

void add_scrub_secrets(const std::vector<Redaction>& secrets) {
  std::lock_guard lock(hub().mutex);
  auto& known = hub().rules.secrets;
  for (const auto& r : secrets) {
    // Duplicates are judged by the secret text alone; an entry already in force is kept over a new
    // one with the same secret.
    bool present = std::any_of(known.begin(), known.end(), [&](const Redaction& k) { return k.secret == r.secret; });
    if (!present) known.push_back(r);
  }
}

void set_scrub_paths(std::optional<std::string> home, std::vector<std::string> file_name_extensions) {
  std::lock_guard lock(hub().mutex);
  hub().rules.home = std::move(home);
  hub().rules.file_name_extensions = std::move(file_name_extensions);
}

// ---- guard ----

ClientGuard::ClientGuard(std::shared_ptr<ClientState> state) : state_(std::move(state)) {}

// The moved-from guard keeps a null state, so its destructor's close returns at once.
ClientGuard::ClientGuard(ClientGuard&& other) noexcept : state_(std::move(other.state_)) {}

ClientGuard& ClientGuard::operator=(ClientGuard&& other) noexcept {
  if (this != &other) {
    // A self-move is skipped, because it would otherwise close the client being kept.
    close();
    state_ = std::move(other.state_);
  }
  return *this;
}

ClientGuard::~ClientGuard() { close(); }

void ClientGuard::close() {
  if (!state_) return;
  // Taking the state out first makes a second close on the same guard a no-op.
  auto c = std::move(state_);
  {
    std::lock_guard lock(hub().mutex);
    // A newer start may already have replaced this client as current; that newer one is left in
    // place.
    if (hub().current == c) hub().current.reset();
    remove_signal_handlers(c.get());
  }
  // The flush runs outside the hub lock, so other threads can still use the hub while it waits for
  // up to FLUSH_TIMEOUT.
  auto outcome = flush_and_stop(*c, Clock::now() + FLUSH_TIMEOUT);
  // Reports that were not sent are free again for a later start.
  if (!outcome.unsent_reports.empty()) {
    std::lock_guard lock(hub().mutex);
    for (const auto& file : outcome.unsent_reports) hub().claimed_reports.erase(file);
  }
  // A request past the flush bound finishes on its own; the thread keeps
  // the state alive until then.
  if (outcome.busy) {
    c->sender.detach();
  } else {
    c->sender.join();
  }
}

// ---- operations ----

Result<ClientGuard> start(ClientOptions options) {
  // An endpoint that does not parse fails before any thread, hook or library setup.
  auto endpoint = parse_endpoint(options.endpoint);
  if (!endpoint) return fail(std::move(endpoint.error()));

  static std::once_flag once;
  // This runs once per process, however many clients are started and closed.
  std::call_once(once, [] {
    // Initialised before the exit handler is registered, so that the handler
    // runs before the TLS library's own clean-up.
    curl_library().global_init(CURL_GLOBAL_DEFAULT);
    std::atexit(disarm_at_exit);
    set_fatal_hook(&on_fatal);
  });

  auto c = std::make_shared<ClientState>();
  c->options = std::move(options);
  c->contexts = standard_contexts();
  c->modules = loaded_modules();
  c->server_name = host_name();
  // The callback captures nothing and goes through hub(), so it stays usable after this guard has
  // closed.
  c->report_done = [](const std::string& report_file) {
    std::lock_guard hub_lock(hub().mutex);
    hub().claimed_reports.erase(report_file);
  };
  {
    std::lock_guard state_lock(c->mutex);
    // capture_fatal compares sender_id with the calling thread, so that a fatal error on the
    // sender thread does not wait on itself.
    c->sender = std::thread(run_sender, c);
    c->sender_id = c->sender.get_id();
  }
  // The hub stays locked until the guard is returned, as queue_crash_reports requires; captures on
  // other threads wait meanwhile.
  std::lock_guard lock(hub().mutex);
  hub().current = c;
  install_signal_handlers(c->options, c.get());
  queue_crash_reports(*c);
  return ClientGuard(std::move(c));
}

bool is_active() {
  std::lock_guard lock(hub().mutex);
  return hub().current != nullptr;
}

void set_tag(std::string_view key, std::string_view value) {
  std::lock_guard lock(hub().mutex);
  // Values pass through lossy_utf8, so a tag value with stray bytes cannot break the event's
  // serialisation later; the key is stored as given.
  hub().tags[std::string(key)] = lossy_utf8(value);
}

void set_extra(std::string_view key, Json value) {
  std::lock_guard lock(hub().mutex);
  hub().extra[std::string(key)] = std::move(value);
}

void capture_message(std::string_view message) {
  // Copying the pointer under the lock keeps the state alive through enqueue, even if the guard
  // closes in between.
  std::shared_ptr<ClientState> c;
  std::string body;
  {
    std::lock_guard lock(hub().mutex);
    c = hub().current;
    if (!c) return;
    EventSource source = event_source(*c);
    Json e = base_event(source, "error", message, std::chrono::system_clock::now());
    add_scope(e, source);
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
    EventSource source = event_source(*c);
    Json e = base_event(source, "fatal", message, std::chrono::system_clock::now());
    // The frames are scrubbed with the hub's rules here, before stacktrace wraps them into the
    // exception.
    Json frames = current_stack();
    scrub_strings(frames, rules);
    Json where = Json::object();
    where["file"] = lossy_utf8(source_file(location.file_name()));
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
    add_scope(e, source);
    body = serialise(e);
  }
  // A zero ticket means the event was not queued, so there is nothing to wait for.
  auto ticket = enqueue_next(*c, std::move(body));
  // The sender itself failing cannot wait for itself.
  if (ticket == 0 || std::this_thread::get_id() == c->sender_id) return;
  // The wait is bounded, so a fatal path is delayed by at most FLUSH_TIMEOUT even if sending
  // stalls.
  wait_for(*c, ticket, Clock::now() + FLUSH_TIMEOUT);
}

}  // namespace zvn::crash
