// The desktop shell's GTK backend: GTK 3 windows with a WebKitGTK web view,
// the plugin host, and the GTK side of the invoke bridge.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "commands.hpp"
#include "config/context.hpp"
#include "shell/automation.hpp"
#include "shell/bridge.hpp"
#include "shell/page_recovery.hpp"
#include "shell/plugin.hpp"

namespace zvn {

class ShellApp;

using SetupHook = std::function<Status(ShellApp&)>;

class ShellWindow {
 public:
  ShellWindow(ShellApp& app, const WindowConfig& config);
  ~ShellWindow();
  ShellWindow(const ShellWindow&) = delete;
  ShellWindow& operator=(const ShellWindow&) = delete;

  const std::string& label() const { return label_; }
  GtkWindow* gtk_window() const { return window_; }
  WebKitWebView* web_view() const { return view_; }
  ShellApp& app() const { return app_; }
  // Shared with the replies held for the page's calls, which outlive a page
  // load and may outlive the window.
  const std::shared_ptr<PageRecovery>& recovery() const { return recovery_; }

  // For the GTK callbacks.
  void page_ended(PageEnd why);
  void try_again();

 private:
  void load_page();

  ShellApp& app_;
  std::string label_;
  std::string start_url_;
  std::shared_ptr<PageRecovery> recovery_ = std::make_shared<PageRecovery>();
  // Held until the destructor has disconnected its handlers from them.
  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  WebKitUserContentManager* content_ = nullptr;
  // The view, or the message shown once the page stopped working.
  GtkStack* stack_ = nullptr;
  GtkLabel* message_ = nullptr;
  GtkWidget* try_again_ = nullptr;
};

class ShellApp {
 public:
  ShellApp(const ShellApp&) = delete;
  ShellApp& operator=(const ShellApp&) = delete;

  // Enters the event loop; when the last window is gone the plugins see the
  // exit and the process ends.
  [[noreturn]] void run();

  const AppContext& context() const { return context_; }
  std::shared_ptr<const AppHandle> handle() const { return handle_; }
  ShellWindow* window(std::string_view label) const;
  ResourceTable& resources() { return resources_; }

  // Internal, for the GTK callbacks.
  WebKitWebContext* web_context() const { return web_context_; }
  WebKitUserContentManager* new_content_manager(ShellWindow& window);
  void receive_call(ShellWindow& window, JSCValue* message, WebKitScriptMessageReply* reply);
  std::string start_url(const WindowConfig& config) const;
  bool is_app_origin(std::string_view uri) const;
  void window_destroyed(ShellWindow& window);
  bool automation() const { return automation_; }
  // The main window's view, for a driver session.
  WebKitWebView* automation_view() const;
  // Automation build only; none (nullptr) in the product.
  std::deque<Json>* dialog_answers() { return seams_.dialog_answers ? &*seams_.dialog_answers : nullptr; }
  const std::optional<std::string>& opener_log() const { return seams_.opener_log; }

 private:
  friend class ShellBuilder;
  ShellApp() = default;
  void ready();

  AppContext context_;
  std::shared_ptr<const AppHandle> handle_;
  std::vector<std::unique_ptr<Plugin>> plugins_;
  std::unique_ptr<Plugin> core_;
  SetupHook setup_;
  InvokeHandler invoke_ = nullptr;
  std::string key_;
  std::vector<std::string> allowed_origins_;
  WebKitWebContext* web_context_ = nullptr;
  std::vector<std::unique_ptr<ShellWindow>> windows_;
  ResourceTable resources_;
  bool automation_ = false;
  AutomationSeams seams_;
};

class ShellBuilder {
 public:
  ShellBuilder& plugin(std::unique_ptr<Plugin> plugin);
  ShellBuilder& setup(SetupHook hook);
  ShellBuilder& invoke_handler(InvokeHandler handler);
  // Test builds only: lets WebKitWebDriver drive the windows.
  ShellBuilder& allow_automation(bool allow);
  // Taken only together with allow_automation(true).
  ShellBuilder& automation_seams(AutomationSeams seams);
  // Fails with the shell's error text (no display, a bad context).
  Result<std::unique_ptr<ShellApp>> build(AppContext context);

 private:
  std::vector<std::unique_ptr<Plugin>> plugins_;
  SetupHook setup_;
  InvokeHandler invoke_ = nullptr;
  bool automation_ = false;
  AutomationSeams seams_;
};

// Runs `fn` on the GTK main thread (later, from the main loop).
void run_on_main(std::function<void()> fn);

}  // namespace zvn
