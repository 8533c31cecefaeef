/*
 * Provides the dialog plugin. Its only operation is "open", which shows the native file or folder
 * chooser; its init script also turns the page's alert and confirm into refused calls. handle
 * reads the options first. If the app holds a queue of prepared answers, it settles from that
 * queue and shows no dialog. Otherwise it shows a GtkFileChooserNative, and on_open_response
 * gathers the local paths, filters them through picked_paths_answer and settles. OpenState carries
 * the answer across that asynchronous step.
 */
#include "shell/dialog_plugin.hpp"

#include <vector>

#include "platform/text.hpp"
#include "shell/shell_app.hpp"

namespace zvn {
namespace {

// An option that is absent or null reads as false; any other value that is not a bool rejects with
// the key named.
Result<bool> option(const Json& options, std::string_view key) {
  auto found = plugin_arg(options, key);
  if (!*found || (*found)->is_null()) return false;
  auto value = read_bool(**found);
  if (!value) return fail(invalid_args(key, "plugin:dialog|open", value.error()));
  return value;
}

// The page's alert and confirm become the plugin's message and confirm
// operations. The capability grants neither, so both calls are refused like
// any other ungranted operation: no dialog opens, and confirm answers false
// at once (a pending answer would read as yes).
constexpr const char* DIALOG_SCRIPT = R"JS((() => {
  "use strict";
  const bridge = window.__ZVN_INTERNALS__;
  if (!bridge) return;
  const invoke = bridge.invoke;
  const apply = Reflect.apply;
  const then = Promise.prototype.then;
  const toText = String;
  const ignore = () => {};
  const text = (message) => (message === undefined ? "" : toText(message));
  const replace = (name, fn) =>
    Object.defineProperty(window, name, { value: fn, writable: true, configurable: true, enumerable: true });
  replace("alert", function alert(message) {
    apply(then, invoke("plugin:dialog|message", { message: text(message) }), [ignore, ignore]);
  });
  replace("confirm", function confirm(message) {
    apply(then, invoke("plugin:dialog|confirm", { message: text(message) }), [ignore, ignore]);
    return false;
  });
})();
)JS";

// Created on the heap when the chooser is shown and owned by on_open_response from then on;
// multiple decides between a list and a single answer.
struct OpenState {
  AnswerHandle answer;
  bool multiple;
};

// Any response other than accept, such as cancel or closing the dialog, answers null. A file with
// no local path is skipped. The final unref releases the chooser made in handle.
void on_open_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<OpenState> state(static_cast<OpenState*>(data));
  Json answer = nullptr;
  if (response == GTK_RESPONSE_ACCEPT) {
    std::vector<std::string> paths;
    GSList* files = gtk_file_chooser_get_files(GTK_FILE_CHOOSER(dialog));
    for (GSList* item = files; item; item = item->next) {
      char* path = g_file_get_path(G_FILE(item->data));
      if (path) paths.emplace_back(path);
      g_free(path);
    }
    g_slist_free_full(files, g_object_unref);
    answer = picked_paths_answer(paths, state->multiple);
  }
  settle_answer(state->answer, answer);
  g_object_unref(dialog);
}

class DialogPlugin final : public Plugin {
 public:
  std::string_view name() const override { return "dialog"; }
  std::string init_script() const override { return DIALOG_SCRIPT; }

  void handle(PluginCall call) override {
    if (call.operation != "open") return call.answer.reject(not_supported("dialog", call.operation));
    Json options = Json::object();
    // Missing or null options become an empty object, so both flags default to false.
    if (auto found = plugin_arg(call.args, "options"); *found && !(*found)->is_null()) options = **found;
    auto directory = option(options, "directory");
    if (!directory) return call.answer.reject(directory.error());
    auto multiple = option(options, "multiple");
    if (!multiple) return call.answer.reject(multiple.error());

    // An empty queue answers null, just as a cancelled pick does.
    if (auto* answers = call.window.app().dialog_answers()) {
      Json next = nullptr;
      if (!answers->empty()) {
        next = std::move(answers->front());
        answers->pop_front();
      }
      return settle_answer(call.answer, next);
    }

    // Shown without a nested loop: the page and the window keep running.
    GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
        *directory ? "Open Folder" : "Open File", call.window.gtk_window(),
        *directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
    gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(chooser), *multiple);
    // Only local files may be picked, so each pick can have a filesystem path.
    gtk_file_chooser_set_local_only(GTK_FILE_CHOOSER(chooser), TRUE);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
    // The callback takes ownership of this OpenState and frees it.
    g_signal_connect(chooser, "response", G_CALLBACK(on_open_response), (new OpenState{call.answer, *multiple}));
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
  }
};

}  // namespace

// For example, ["/a", invalid, "/b"] answers ["/a","/b"] when multiple is set and "/a" when it is
// not; if every path is invalid, the answer is [] or null.
Json picked_paths_answer(std::span<const std::string> paths, bool multiple) {
  Json kept = Json::array();
  for (const auto& path : paths) {
    if (is_valid_utf8(path)) kept.push_back(path);
  }
  if (multiple) return kept;
  return kept.empty() ? Json(nullptr) : kept.front();
}

std::unique_ptr<Plugin> make_dialog_plugin() { return std::make_unique<DialogPlugin>(); }

}  // namespace zvn
