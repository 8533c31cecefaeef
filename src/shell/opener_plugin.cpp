/*
 * Provides the opener plugin with two operations. open_url rejects text with control characters
 * and any address outside the URL scope of the first capability listing the calling window, then
 * hands the address to the desktop's default handler. reveal_item_in_dir needs an existing
 * absolute path. It asks the FileManager1 service over the session bus to show that item and falls
 * back to opening the parent folder. When the app has an opener log, both write one line to it
 * instead of touching the desktop. CLICK_SCRIPT sends the page's new-window link clicks to
 * open_url. For asynchronous steps, the answer travels on the heap, and the callback that finishes
 * the step frees it.
 */
#include "shell/opener_plugin.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/os_error.hpp"

#include "shell/capability.hpp"
#include "shell/shell_app.hpp"

namespace zvn {
namespace {

// A primary-button click on a link that no page handler claimed, without
// Meta or Alt, opening in a new window or with Ctrl or Shift, on an http,
// https, mailto or tel address, goes to the user's browser.
constexpr const char* CLICK_SCRIPT = R"JS((() => {
  "use strict";
  const bridge = window.__ZVN_INTERNALS__;
  if (!bridge) return;
  const invoke = bridge.invoke;
  const apply = Reflect.apply;
  const then = Promise.prototype.then;
  const ignore = () => {};
  const SCHEMES = ["http:", "https:", "mailto:", "tel:"];
  window.addEventListener("click", (event) => {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    const anchor = event.composedPath().find((node) => node instanceof HTMLAnchorElement && node.href);
    if (!anchor) return;
    const newWindow = anchor.target === "_blank" || event.ctrlKey || event.shiftKey;
    if (!newWindow) return;
    let url;
    try { url = new URL(anchor.href, window.location.href); } catch (_) { return; }
    if (!SCHEMES.includes(url.protocol)) return;
    event.preventDefault();
    apply(then, invoke("plugin:opener|open_url", { url: url.href }), [ignore, ignore]);
  });
})();
)JS";

// C0 controls, DEL and the C1 controls (U+0080 to U+009F).
bool has_control_character(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7f) return true;
    if (c == 0xc2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
        static_cast<unsigned char>(text[i + 1]) <= 0x9f) {
      return true;
    }
  }
  return false;
}

// The error names the full command, such as "plugin:opener|open_url".
Result<std::string> text_arg(const PluginCall& call, std::string_view key) {
  std::string command = "plugin:opener|" + call.operation;
  auto found = plugin_arg(call.args, key);
  if (!*found) return fail(invalid_args(key, command, "missing required key " + std::string(key)));
  auto text = read_string(**found);
  if (!text) return fail(invalid_args(key, command, text.error()));
  return text;
}

// The first capability whose windows include this window's label supplies the scope; if none does,
// the span is empty.
std::span<const std::string_view> url_scope(const PluginCall& call) {
  for (const auto& capability : call.context.capabilities) {
    for (const auto& label : capability.windows) {
      if (label == call.window.label()) return capability.opener_url_scope;
    }
  }
  return {};
}

// The answer moves to the heap and the completion lambda frees it. Success resolves with the JSON
// text null, and failure rejects with the GError message or a fixed text.
void launch_default(const std::string& uri, AnswerHandle answer) {
  GdkAppLaunchContext* launch = gdk_display_get_app_launch_context(gdk_display_get_default());
  g_app_info_launch_default_for_uri_async(
      uri.c_str(), G_APP_LAUNCH_CONTEXT(launch), nullptr,
      [](GObject*, GAsyncResult* result, gpointer data) {
        std::unique_ptr<AnswerHandle> answer(static_cast<AnswerHandle*>(data));
        GError* error = nullptr;
        if (g_app_info_launch_default_for_uri_finish(result, &error)) {
          answer->resolve("null");
        } else {
          answer->reject(error ? error->message : "the desktop could not open the address");
          g_clear_error(&error);
        }
      },
      new AnswerHandle(std::move(answer)));
  g_object_unref(launch);
}

struct RevealState {
  AnswerHandle answer;
  std::string file_uri;
  std::string folder_uri;
};

// The folder URI is the parent's, or the item's own when it has no parent.
void reveal_fallback(std::unique_ptr<RevealState> state) {
  launch_default(state->folder_uri, std::move(state->answer));
}

// Any D-Bus failure, including a missing file-manager service or the 5000 ms timeout, falls back
// to opening the folder.
void on_show_items(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<RevealState> state(static_cast<RevealState*>(data));
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
  if (reply) {
    g_variant_unref(reply);
    state->answer.resolve("null");
    return;
  }
  reveal_fallback(std::move(state));
}

void on_reveal_bus(GObject*, GAsyncResult* result, gpointer data) {
  std::unique_ptr<RevealState> state(static_cast<RevealState*>(data));
  GDBusConnection* bus = g_bus_get_finish(result, nullptr);
  if (!bus) {
    reveal_fallback(std::move(state));
    return;
  }
  GVariantBuilder uris;
  g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
  g_variant_builder_add(&uris, "s", state->file_uri.c_str());
  // ShowItems takes a list of URIs and a startup id, sent here as an empty string. Ownership of
  // the state passes to on_show_items.
  g_dbus_connection_call(bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                         "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(ass)", &uris, ""), nullptr,
                         G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, on_show_items, state.release());
  g_object_unref(bus);
}

// The automation build's stand-in for the desktop: one line per address.
void log_instead(const std::string& file, const std::string& line, const AnswerHandle& answer) {
  // The log is opened in append mode with mode 0600, so each address adds one line.
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return answer.reject("cannot open the opener log " + file + ": " + os_error_text(errno));
  std::string text = line + "\n";
  ssize_t written = ::write(fd, text.data(), text.size());
  // errno is saved before close can change it. A short write with no errno of its own is reported
  // as EIO.
  int error = errno;
  ::close(fd);
  if (written != static_cast<ssize_t>(text.size())) {
    return answer.reject("cannot write the opener log " + file + ": " + os_error_text(written < 0 ? error : EIO));
  }
  answer.resolve("null");
}

class OpenerPlugin final : public Plugin {
 public:
  std::string_view name() const override { return "opener"; }
  std::string init_script() const override { return CLICK_SCRIPT; }

  void handle(PluginCall call) override {
    if (call.operation == "open_url") return open_url(call);
    if (call.operation == "reveal_item_in_dir") return reveal(call);
    call.answer.reject(not_supported("opener", call.operation));
  }

 private:
  static void open_url(PluginCall& call) {
    auto url = text_arg(call, "url");
    if (!url) return call.answer.reject(url.error());
    // The desktop would get one argument with a line break, or a cut address.
    if (has_control_character(*url)) {
      // Control characters are rejected before the scope is checked.
      return call.answer.reject("Not allowed to open url " + *url + ": it contains a control character");
    }
    if (!url_in_scope(*url, url_scope(call))) {
      return call.answer.reject("Not allowed to open url " + *url + ": it is outside the opener's URL scope");
    }
    // With an opener log set, the address is written there and no browser is launched.
    if (const auto& log = call.window.app().opener_log()) return log_instead(*log, *url, call.answer);
    launch_default(*url, call.answer);
  }

  static void reveal(PluginCall& call) {
    auto path = text_arg(call, "path");
    if (!path) return call.answer.reject(path.error());
    // The system would see the path only up to the NUL.
    if (path->find('\0') != std::string::npos) return call.answer.reject("file name contained an unexpected NUL byte");
    // Only absolute paths are accepted, so "docs/a.txt" is rejected.
    if (path->empty() || path->front() != '/') {
      return call.answer.reject("reveal_item_in_dir needs an absolute path, not \"" + *path + "\"");
    }
    struct stat info{};
    // Any stat failure, not only a missing file, is reported as a path that does not exist.
    if (::stat(path->c_str(), &info) != 0) return call.answer.reject("the path does not exist: " + *path);
    if (const auto& log = call.window.app().opener_log()) return log_instead(*log, *path, call.answer);
    GFile* file = g_file_new_for_path(path->c_str());
    // For "/" there is no parent, so the folder URI uses the item itself.
    GFile* parent = g_file_get_parent(file);
    auto state = std::make_unique<RevealState>(RevealState{call.answer, {}, {}});
    char* uri = g_file_get_uri(file);
    state->file_uri = uri;
    g_free(uri);
    uri = g_file_get_uri(parent ? parent : file);
    state->folder_uri = uri;
    g_free(uri);
    if (parent) g_object_unref(parent);
    g_object_unref(file);
    // Without a session bus address, the folder is opened directly.
    if (!g_getenv("DBUS_SESSION_BUS_ADDRESS")) return reveal_fallback(std::move(state));
    g_bus_get(G_BUS_TYPE_SESSION, nullptr, on_reveal_bus, state.release());
  }
};

}  // namespace

std::unique_ptr<Plugin> make_opener_plugin() { return std::make_unique<OpenerPlugin>(); }

}  // namespace zvn
