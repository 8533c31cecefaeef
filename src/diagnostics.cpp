#include "diagnostics.hpp"

#include <mutex>

#include "config/product.hpp"
#include "file_scan.hpp"
#include "platform/crash_client.hpp"
#include "platform/fatal.hpp"
#include "platform/json_read.hpp"
#include "platform/paths.hpp"
#include "platform/text.hpp"

namespace zvn {
namespace {

// The running client's guard, or nothing. Never destroyed: the process ends
// without closing a running client.
struct GuardSlot {
  std::mutex mutex;
  std::optional<crash::ClientGuard> guard;
};
GuardSlot& running_crash_client = *new GuardSlot;

void add_secret(std::vector<crash::Redaction>& out, std::string_view secret, std::string_view placeholder) {
  // The trimmed form is what requests carry, and it lies inside the stored one.
  std::string_view trimmed = trim_white_space(secret);
  if (!trimmed.empty()) out.push_back({std::string(trimmed), std::string(placeholder)});
}

std::vector<crash::Redaction> secrets_of(const AppSettings& settings) {
  std::vector<crash::Redaction> secrets;
  add_secret(secrets, settings.tmdb_api_key, "<tmdb-api-key>");
  if (const auto& server = settings.media_server) {
    add_secret(secrets, server->token, "<media-server-token>");
    std::string_view url = trim_white_space(server->url);
    while (url.size() > 1 && url.back() == '/') url.remove_suffix(1);
    add_secret(secrets, url, "<media-server-url>");
  }
  return secrets;
}

std::vector<std::string> file_name_extensions() {
  std::vector<std::string> out(VIDEO_EXTENSIONS.begin(), VIDEO_EXTENSIONS.end());
  out.emplace_back("nfo");
  return out;
}

// The settings dialog promises that reports exclude API keys, file paths,
// tokens and media-server credentials. Secrets are only ever added: a value
// replaced in the settings stays out as well.
void keep_out_of_reports(const AppHandle& app, const AppSettings& settings) {
  crash::set_scrub_paths(app.home, file_name_extensions());
  crash::add_scrub_secrets(secrets_of(settings));
}

}  // namespace

const std::string& build_release_name() {
  static const std::string name = std::string(PACKAGE_NAME) + "@" + std::string(PRODUCT_VERSION);
  return name;
}

void init_crash_diagnostics(const AppHandle& app) {
  const AppSettings settings = get_settings(app);
  keep_out_of_reports(app, settings);
  std::lock_guard lock(running_crash_client.mutex);
  auto& slot = running_crash_client.guard;
  if (settings.crash_diagnostics_enabled && !slot) {
    crash::ClientOptions options;
    options.endpoint = app.endpoints.crash_endpoint;
    options.release = build_release_name();
    options.environment = CRASH_ENVIRONMENT;
    if (app.data_folder) options.crash_report_folder = join_path(*app.data_folder, CRASH_REPORT_FOLDER);
    // Tagged first: reports left by a crash go out as the client starts.
    crash::set_tag("app", PACKAGE_NAME);
    auto guard = crash::start(std::move(options));
    if (!guard) fatal(guard.error());
    slot.emplace(std::move(*guard));
  } else if (!settings.crash_diagnostics_enabled && slot) {
    slot.reset();  // closes the client, flushing for at most 2 s
  }
}

void protect_saved_settings(const AppSettings& settings) {
  crash::add_scrub_secrets(secrets_of(settings));
}

void update_crash_diagnostics(const AppHandle& app, const AppSettings&) {
  // The stored flag counts, not the argument.
  init_crash_diagnostics(app);
}

void capture_error(const std::string& message) { crash::capture_message(message); }

void capture_exception(const AppHandle& app, const std::string& message, const std::optional<std::string>& context) {
  if (crash::is_active()) {
    keep_out_of_reports(app, get_settings(app));
    if (context) crash::set_extra("context", Json(*context));
  }
  crash::capture_message(message);
}

}  // namespace zvn
