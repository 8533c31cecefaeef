/*
 * Answers the page's built-in "app", "resources" and "window" calls. The "app" calls return the
 * product's name, version or identifier from the context. "resources|close" drops a numbered entry
 * from the call's resource table. The "window" calls read or toggle the GTK window that the call
 * came from. Any other pair becomes a not-supported failure, and CorePlugin settles every result
 * on the call's answer at once.
 */
#include "shell/core_plugin.hpp"

#include "shell/shell_app.hpp"

namespace zvn {
namespace {

// GTK gives sizes in logical pixels and the page gets them multiplied by the scale: 800x600 at
// scale 2 is reported as 1600x1200.
Json size_json(int width, int height, int scale) {
  Json j = Json::object();
  j["width"] = width * scale;
  j["height"] = height * scale;
  return j;
}

// Each operation is matched by exact name. The scale is read first because both size operations
// use it, and a window with no title answers an empty string.
CommandResult window_operation(std::string_view op, GtkWindow* window) {
  int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window));
  if (op == "title") {
    const char* title = gtk_window_get_title(window);
    return Json(std::string(title ? title : ""));
  }
  if (op == "scale_factor") return Json(scale);
  if (op == "inner_size") {
    // The inner size is the allocation of the window's child, or of the window itself when it has
    // no child.
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(window));
    GtkAllocation a{};
    gtk_widget_get_allocation(child ? child : GTK_WIDGET(window), &a);
    return size_json(a.width, a.height, scale);
  }
  if (op == "outer_size") {
    int width = 0, height = 0;
    gtk_window_get_size(window, &width, &height);
    return size_json(width, height, scale);
  }
  if (op == "is_maximized") return Json(static_cast<bool>(gtk_window_is_maximized(window)));
  if (op == "is_focused") return Json(static_cast<bool>(gtk_window_has_toplevel_focus(window)));
  if (op == "is_visible") return Json(static_cast<bool>(gtk_widget_get_visible(GTK_WIDGET(window))));
  if (op == "is_resizable") return Json(static_cast<bool>(gtk_window_get_resizable(window)));
  if (op == "is_decorated") return Json(static_cast<bool>(gtk_window_get_decorated(window)));
  // Flips the current state and answers null.
  if (op == "internal_toggle_maximize") {
    if (gtk_window_is_maximized(window)) {
      gtk_window_unmaximize(window);
    } else {
      gtk_window_maximize(window);
    }
    return Json(nullptr);
  }
  return fail(not_supported("window", op));
}

CommandResult core_operation(PluginCall& call) {
  const std::string& op = call.operation;
  // The operation's name picks the field of the context's product.
  if (call.plugin == "app" && (op == "name" || op == "version" || op == "identifier")) {
    const auto& p = call.context.product;
    return Json(op == "name" ? p.name : op == "version" ? p.version : p.identifier);
  }
  if (call.plugin == "resources" && op == "close") {
    // A missing key, a value that is not a u32 and an id with no entry each reject with their own
    // text.
    auto found = plugin_arg(call.args, "rid");
    if (!*found) return fail(invalid_args("rid", "plugin:resources|close", "missing required key rid"));
    auto rid = read_u32(**found);
    if (!rid) return fail(invalid_args("rid", "plugin:resources|close", rid.error()));
    // A second close of the same id finds nothing and fails.
    if (!call.resources.close(*rid)) return fail("no resource has the id " + std::to_string(*rid));
    return Json(nullptr);
  }
  if (call.plugin == "window") return window_operation(op, call.window.gtk_window());
  return fail(not_supported(call.plugin, op));
}

class CorePlugin final : public Plugin {
 public:
  std::string_view name() const override { return "core"; }
  void handle(PluginCall call) override { settle_answer(call.answer, core_operation(call)); }
};

}  // namespace

std::unique_ptr<Plugin> make_core_plugin() { return std::make_unique<CorePlugin>(); }

}  // namespace zvn
