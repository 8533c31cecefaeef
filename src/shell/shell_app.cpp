#include "shell/shell_app.hpp"

#include <algorithm>
#include <cstdio>
#include <set>

#include "config/product.hpp"
#include "platform/fatal.hpp"
#include "platform/text.hpp"
#include "shell/assets.hpp"
#include "shell/bridge.hpp"
#include "shell/core_plugin.hpp"
#include "shell/desktop_theme.hpp"

namespace zvn {
namespace {

gboolean run_function(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  return G_SOURCE_REMOVE;
}

void delete_function(gpointer data) { delete static_cast<std::function<void()>*>(data); }

// WebKit reads every script message into one JS context of this process that
// it shares between calls, lets that context go once nothing has used it for
// ten seconds, and expects a reply's value to be made in the context it holds
// at the time. A reply held longer would be made in a context WebKit has
// dropped, and releasing our reference, then the last one, corrupts the
// engine's heap. So while any reply is held, a tiny script result is fetched
// every few seconds: WebKit reads it into the shared context, which counts as
// a use and keeps the context the current one.
class SharedContextKeeper {
 public:
  void hold(WebKitWebView* view) {
    views_.push_back(WEBKIT_WEB_VIEW(g_object_ref(view)));
    if (source_ == 0) source_ = g_timeout_add_seconds(KEEP_PERIOD_SECONDS, tick, this);
  }

  void release(WebKitWebView* view) {
    auto it = std::find(views_.begin(), views_.end(), view);
    if (it == views_.end()) return;
    views_.erase(it);
    g_object_unref(view);
    if (views_.empty() && source_ != 0) {
      g_source_remove(source_);
      source_ = 0;
    }
  }

 private:
  // Well inside WebKit's ten idle seconds, with room for a busy page.
  static constexpr guint KEEP_PERIOD_SECONDS = 3;

  static gboolean tick(gpointer data) {
    auto* self = static_cast<SharedContextKeeper*>(data);
    webkit_web_view_evaluate_javascript(self->views_.back(), "0", -1, nullptr, nullptr, nullptr, read_result, nullptr);
    return G_SOURCE_CONTINUE;
  }

  // Taking the result is what reads it into the shared context.
  static void read_result(GObject* view, GAsyncResult* result, gpointer) {
    JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
    if (value) g_object_unref(value);
  }

  std::vector<WebKitWebView*> views_;
  guint source_ = 0;
};

SharedContextKeeper& context_keeper() {
  static auto* keeper = new SharedContextKeeper;
  return *keeper;
}

// The page's reply object and the shared context its message came in, with
// the view that keeps that context in use and the page load the call came
// from; released on the main thread whichever thread drops the last
// reference.
struct PendingReply {
  WebKitScriptMessageReply* reply;
  JSCContext* context;
  WebKitWebView* view;
  std::shared_ptr<const PageRecovery> recovery;
  std::uint64_t generation;
};

std::shared_ptr<PendingReply> hold_reply(WebKitScriptMessageReply* reply, JSCContext* context,
                                         const ShellWindow& window) {
  context_keeper().hold(window.web_view());
  auto* raw = new PendingReply{webkit_script_message_reply_ref(reply), JSC_CONTEXT(g_object_ref(context)),
                               window.web_view(), window.recovery(), window.recovery()->generation()};
  return std::shared_ptr<PendingReply>(raw, [](PendingReply* p) {
    run_on_main([p] {
      webkit_script_message_reply_unref(p->reply);
      g_object_unref(p->context);
      context_keeper().release(p->view);
      delete p;
    });
  });
}

// A JS string holding `text` whole, NULs included; invalid UTF-8 becomes U+FFFD.
JSCValue* js_text(JSCContext* context, const std::string& text) {
  std::string valid = is_valid_utf8(text) ? text : lossy_utf8(text);
  GBytes* bytes = g_bytes_new(valid.data(), valid.size());
  JSCValue* value = jsc_value_new_string_from_bytes(context, bytes);
  g_bytes_unref(bytes);
  return value;
}

// Every answer is [true, json text] or [false, error text]: the reply API's
// own error path takes a C string and would cut the text at a NUL. The
// answer to a call of a page that has ended since is dropped: its reply
// leads nowhere, and the page loaded since never asked.
void deliver(const std::shared_ptr<PendingReply>& pending, bool ok, std::string text) {
  run_on_main([pending, ok, text = std::move(text)] {
    if (pending->recovery->generation() != pending->generation) return;
    GPtrArray* items = g_ptr_array_new_with_free_func(g_object_unref);
    g_ptr_array_add(items, jsc_value_new_boolean(pending->context, ok));
    g_ptr_array_add(items, js_text(pending->context, text));
    JSCValue* answer = jsc_value_new_array_from_garray(pending->context, items);
    webkit_script_message_reply_return_value(pending->reply, answer);
    g_object_unref(answer);
    g_ptr_array_unref(items);
  });
}

// The message lives in a context of this process, apart from the page's, so
// the engine's own built-ins run here.
class JscMessage final : public PostedMessage {
 public:
  explicit JscMessage(JSCValue* message)
      : message_(message),
        context_(jsc_value_get_context(message)),
        well_formed_(jsc_context_evaluate(context_, "(s) => (s.isWellFormed() ? s : s.toWellFormed())", -1)) {}
  ~JscMessage() override {
    if (well_formed_) g_object_unref(well_formed_);
  }
  JscMessage(const JscMessage&) = delete;
  JscMessage& operator=(const JscMessage&) = delete;

  bool has(const char* name) const override { return jsc_value_object_has_property(message_, name); }

  // A lone surrogate would end the UTF-8 conversion there, so it becomes
  // U+FFFD first; NULs stay.
  std::optional<std::string> text(const char* name) const override {
    if (!well_formed_ || !has(name)) return std::nullopt;
    JSCValue* value = jsc_value_object_get_property(message_, name);
    std::optional<std::string> out;
    if (jsc_value_is_string(value)) {
      JSCValue* fixed = jsc_value_function_call(well_formed_, JSC_TYPE_VALUE, value, G_TYPE_NONE);
      if (jsc_context_get_exception(context_)) {
        jsc_context_clear_exception(context_);
      } else if (fixed && jsc_value_is_string(fixed)) {
        GBytes* bytes = jsc_value_to_string_as_bytes(fixed);
        gsize size = 0;
        const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
        out = std::string(data ? data : "", size);
        g_bytes_unref(bytes);
      }
      if (fixed) g_object_unref(fixed);
    }
    g_object_unref(value);
    return out;
  }

 private:
  JSCValue* message_;
  JSCContext* context_;
  JSCValue* well_formed_;
};

gboolean on_invoke_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                           gpointer data) {
  auto* window = static_cast<ShellWindow*>(data);
  window->app().receive_call(*window, message, reply);
  return TRUE;
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  auto* window = static_cast<ShellWindow*>(data);
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    // Links for the browser go through the opener; nothing opens a second view.
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    // The window shows our page only; a dropped file, a stray link or the page
    // itself (about:blank, data:) must not replace it: without our page the
    // window would stay empty, without the bridge, until a restart.
    if (uri && window->app().is_app_origin(uri)) {
      webkit_policy_decision_use(decision);
    } else {
      webkit_policy_decision_ignore(decision);
    }
    return TRUE;
  }
  return FALSE;
}

// Alert, confirm and prompt of a frame that the dialog plugin's script does
// not reach: answered at once, nothing confirmed, no dialog shown.
gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer) {
  switch (webkit_script_dialog_get_dialog_type(dialog)) {
    case WEBKIT_SCRIPT_DIALOG_CONFIRM:
      webkit_script_dialog_confirm_set_confirmed(dialog, FALSE);
      break;
    case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
      webkit_script_dialog_confirm_set_confirmed(dialog, TRUE);
      break;
    default:
      break;
  }
  return TRUE;
}

// The window loads its page again; under automation the tests read the
// driver's log, where a page that vanished under them says why.
void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
  auto* window = static_cast<ShellWindow*>(data);
  const char* why = reason == WEBKIT_WEB_PROCESS_CRASHED                 ? "crashed"
                    : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "exceeded its memory limit"
                                                                         : "was ended by the program";
  if (window->app().automation()) std::fprintf(stderr, "zorvane_automation: the page's web process %s\n", why);
  window->page_ended(reason == WEBKIT_WEB_PROCESS_CRASHED                 ? PageEnd::Crashed
                     : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? PageEnd::ExceededMemoryLimit
                                                                          : PageEnd::Ended);
}

void on_try_again(GtkButton*, gpointer data) { static_cast<ShellWindow*>(data)->try_again(); }

void on_web_process_responsive(GObject* view, GParamSpec*, gpointer) {
  std::fprintf(stderr, "zorvane_automation: the page's web process is %s\n",
               webkit_web_view_get_is_web_process_responsive(WEBKIT_WEB_VIEW(view)) ? "responsive again"
                                                                                      : "not responding");
}

void on_view_close(WebKitWebView*, gpointer data) {
  auto* window = static_cast<ShellWindow*>(data);
  gtk_widget_destroy(GTK_WIDGET(window->gtk_window()));
}

void on_window_destroy(GtkWidget*, gpointer data) {
  auto* window = static_cast<ShellWindow*>(data);
  window->app().window_destroyed(*window);
}

// Each driver session gets the main window's view, once: WebKit ends a
// session when the page's web process ends, and the next one drives the
// reloaded page.
WebKitWebView* on_automation_create_view(WebKitAutomationSession* session, gpointer data) {
  static const char* const TAKEN = "zvn-view-taken";
  if (g_object_get_data(G_OBJECT(session), TAKEN)) return nullptr;
  WebKitWebView* view = static_cast<ShellApp*>(data)->automation_view();
  if (view) g_object_set_data(G_OBJECT(session), TAKEN, GINT_TO_POINTER(1));
  return view;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, std::string(PRODUCT_NAME).c_str());
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), data);
}

}  // namespace

void run_on_main(std::function<void()> fn) {
  g_idle_add_full(G_PRIORITY_DEFAULT, run_function, new std::function<void()>(std::move(fn)), delete_function);
}

// ---- ShellWindow ----

ShellWindow::ShellWindow(ShellApp& app, const WindowConfig& config) : app_(app), label_(config.label) {
  window_ = GTK_WINDOW(g_object_ref(gtk_window_new(GTK_WINDOW_TOPLEVEL)));
  gtk_window_set_title(window_, config.title.c_str());
  gtk_window_set_default_size(window_, static_cast<int>(config.width), static_cast<int>(config.height));
  gtk_window_set_resizable(window_, config.resizable);
  gtk_window_set_decorated(window_, config.decorated);
  if (config.centered) gtk_window_set_position(window_, GTK_WIN_POS_CENTER);
  if (config.min_width || config.min_height || config.max_width || config.max_height) {
    GdkGeometry geometry{};
    int hints = 0;
    if (config.min_width || config.min_height) {
      geometry.min_width = static_cast<int>(config.min_width.value_or(0));
      geometry.min_height = static_cast<int>(config.min_height.value_or(0));
      hints |= GDK_HINT_MIN_SIZE;
    }
    if (config.max_width || config.max_height) {
      geometry.max_width = static_cast<int>(config.max_width.value_or(G_MAXINT));
      geometry.max_height = static_cast<int>(config.max_height.value_or(G_MAXINT));
      hints |= GDK_HINT_MAX_SIZE;
    }
    gtk_window_set_geometry_hints(window_, nullptr, &geometry, static_cast<GdkWindowHints>(hints));
  }
  const auto& icon = app.context().window_icon_rgba;
  if (icon.size() == static_cast<std::size_t>(WINDOW_ICON_SIZE * WINDOW_ICON_SIZE * 4)) {
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(icon.data(), GDK_COLORSPACE_RGB, TRUE, 8, WINDOW_ICON_SIZE,
                                                 WINDOW_ICON_SIZE, WINDOW_ICON_SIZE * 4, nullptr, nullptr);
    gtk_window_set_icon(window_, pixbuf);
    g_object_unref(pixbuf);
  }

  content_ = app.new_content_manager(*this);
  view_ = WEBKIT_WEB_VIEW(g_object_ref_sink(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", app.web_context(),
                                                         "user-content-manager", content_,
                                                         "is-controlled-by-automation",
                                                         app.automation() ? TRUE : FALSE, nullptr)));
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view_, "close", G_CALLBACK(on_view_close), this);
  g_signal_connect(view_, "script-dialog", G_CALLBACK(on_script_dialog), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
  if (app.automation()) {
    g_signal_connect(view_, "notify::is-web-process-responsive", G_CALLBACK(on_web_process_responsive), this);
  }
  // No inspector in the product: it could script the page and call every command.
  if (!app.automation()) webkit_settings_set_enable_developer_extras(webkit_web_view_get_settings(view_), FALSE);
  g_signal_connect(window_, "destroy", G_CALLBACK(on_window_destroy), this);

  // Native widgets: they show even when no web process can start.
  GtkWidget* message = gtk_box_new(GTK_ORIENTATION_VERTICAL, 12);
  gtk_widget_set_halign(message, GTK_ALIGN_CENTER);
  gtk_widget_set_valign(message, GTK_ALIGN_CENTER);
  message_ = GTK_LABEL(gtk_label_new(nullptr));
  gtk_label_set_line_wrap(message_, TRUE);
  gtk_label_set_justify(message_, GTK_JUSTIFY_CENTER);
  gtk_label_set_max_width_chars(message_, 60);
  try_again_ = GTK_WIDGET(g_object_ref(gtk_button_new_with_label("Try Again")));
  gtk_widget_set_halign(try_again_, GTK_ALIGN_CENTER);
  g_signal_connect(try_again_, "clicked", G_CALLBACK(on_try_again), this);
  gtk_box_pack_start(GTK_BOX(message), GTK_WIDGET(message_), FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(message), try_again_, FALSE, FALSE, 0);
  stack_ = GTK_STACK(gtk_stack_new());
  gtk_stack_add_named(stack_, GTK_WIDGET(view_), "page");
  gtk_stack_add_named(stack_, message, "message");
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(stack_));

  start_url_ = app.start_url(config);
  if (config.visible) {
    gtk_widget_show_all(GTK_WIDGET(window_));
    if (config.focused) gtk_window_present(window_);
  } else {
    gtk_widget_show_all(GTK_WIDGET(stack_));
  }
  gtk_stack_set_visible_child_name(stack_, "page");
  load_page();
}

ShellWindow::~ShellWindow() {
  for (gpointer object : {static_cast<gpointer>(content_), static_cast<gpointer>(view_),
                          static_cast<gpointer>(try_again_), static_cast<gpointer>(window_)}) {
    g_signal_handlers_disconnect_by_data(object, this);
    g_object_unref(object);
  }
}

void ShellWindow::load_page() { webkit_web_view_load_uri(view_, start_url_.c_str()); }

void ShellWindow::page_ended(PageEnd why) {
  if (recovery_->page_ended(PageRecovery::Clock::now()) == PageEndAction::Reload) {
    if (app_.automation()) std::fprintf(stderr, "zorvane_automation: the window loads the page again\n");
    load_page();
    return;
  }
  gtk_label_set_text(message_, page_stopped_text(why).c_str());
  gtk_stack_set_visible_child_name(stack_, "message");
  gtk_widget_grab_focus(try_again_);
  if (app_.automation()) {
    std::fprintf(stderr, "zorvane_automation: the window shows that the page stopped working\n");
  }
}

void ShellWindow::try_again() {
  recovery_->try_again();
  gtk_stack_set_visible_child_name(stack_, "page");
  if (app_.automation()) std::fprintf(stderr, "zorvane_automation: the window loads the page again\n");
  load_page();
}

// ---- ShellApp ----

ShellWindow* ShellApp::window(std::string_view label) const {
  for (const auto& w : windows_) {
    if (w && w->label() == label) return w.get();
  }
  return nullptr;
}

std::string ShellApp::start_url(const WindowConfig& config) const {
  if (context_.build.dev_url) return *context_.build.dev_url;
  return std::string(ASSET_SCHEME) + "://" + std::string(ASSET_HOST) + "/" + config.page;
}

bool ShellApp::is_app_origin(std::string_view uri) const {
  auto origin = url_origin(uri);
  return origin && std::find(allowed_origins_.begin(), allowed_origins_.end(), *origin) != allowed_origins_.end();
}

WebKitUserContentManager* ShellApp::new_content_manager(ShellWindow& window) {
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  g_signal_connect(content, ("script-message-with-reply-received::" + std::string(INVOKE_HANDLER_NAME)).c_str(),
                   G_CALLBACK(on_invoke_message), &window);
  webkit_user_content_manager_register_script_message_handler_with_reply(
      content, std::string(INVOKE_HANDLER_NAME).c_str(), nullptr);

  // Scripts go only into our own pages: another origin never sees the key.
  std::vector<std::string> patterns;
  for (const auto& origin : allowed_origins_) patterns.push_back(page_pattern(origin));
  std::vector<const char*> allow;
  for (const auto& p : patterns) allow.push_back(p.c_str());
  allow.push_back(nullptr);
  auto add_script = [&](const std::string& source) {
    WebKitUserScript* script =
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow.data(), nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
  };
  add_script(bridge_script(key_));
  for (const auto& plugin : plugins_) {
    std::string source = plugin->init_script();
    if (!source.empty()) add_script(source);
  }
  return content;
}

void ShellApp::receive_call(ShellWindow& window, JSCValue* message, WebKitScriptMessageReply* reply) {
  // Calls that fail the checks are dropped unanswered: returning without a
  // reply leaves the page nothing but WebKit's empty completion.
  if (!jsc_value_is_object(message)) return;
  const char* uri = webkit_web_view_get_uri(window.web_view());
  std::optional<std::string> origin = uri ? url_origin(uri) : std::nullopt;
  auto decoded = decode_call(JscMessage(message), key_, origin, allowed_origins_);
  if (std::holds_alternative<DroppedCall>(decoded)) return;
  auto pending = hold_reply(reply, jsc_value_get_context(message), window);
  if (auto* rejected = std::get_if<RejectedCall>(&decoded)) return deliver(pending, false, std::move(rejected->error));
  AnswerHandle answer([pending](std::string json) { deliver(pending, true, std::move(json)); },
                      [pending](std::string error) { deliver(pending, false, std::move(error)); });
  CallTargets targets{invoke_, handle_, plugins_, core_.get(), &context_, &resources_};
  route_call(std::get<DecodedCall>(std::move(decoded)), targets, window, window.label(), std::move(answer));
}

void ShellApp::window_destroyed(ShellWindow& window) {
  for (auto& w : windows_) {
    if (w.get() == &window) {
      // Destroyed from inside its own signal: free it after the handler.
      ShellWindow* raw = w.release();
      run_on_main([raw] { delete raw; });
    }
  }
  windows_.erase(std::remove(windows_.begin(), windows_.end(), nullptr), windows_.end());
  if (windows_.empty()) gtk_main_quit();
}

WebKitWebView* ShellApp::automation_view() const { return windows_.empty() ? nullptr : windows_.front()->web_view(); }

void ShellApp::ready() {
  for (const auto& config : context_.windows) {
    if (config.create_at_start) windows_.push_back(std::make_unique<ShellWindow>(*this, config));
  }
  // Same main-loop step as the window: no call is taken before the hook returns.
  if (setup_) {
    if (auto ok = setup_(*this); !ok) fatal("the setup hook failed: " + ok.error());
  }
}

void ShellApp::run() {
  g_idle_add_full(
      G_PRIORITY_HIGH,
      [](gpointer data) -> gboolean {
        static_cast<ShellApp*>(data)->ready();
        return G_SOURCE_REMOVE;
      },
      this, nullptr);
  gtk_main();
  for (const auto& plugin : plugins_) plugin->on_exit();
  std::fflush(stdout);
  std::fflush(stderr);
  // Nothing else is torn down: worker tasks still running end with the process.
  std::_Exit(0);
}

// ---- ShellBuilder ----

ShellBuilder& ShellBuilder::plugin(std::unique_ptr<Plugin> plugin) {
  plugins_.push_back(std::move(plugin));
  return *this;
}

ShellBuilder& ShellBuilder::setup(SetupHook hook) {
  setup_ = std::move(hook);
  return *this;
}

ShellBuilder& ShellBuilder::invoke_handler(InvokeHandler handler) {
  invoke_ = handler;
  return *this;
}

ShellBuilder& ShellBuilder::allow_automation(bool allow) {
  automation_ = allow;
  return *this;
}

ShellBuilder& ShellBuilder::automation_seams(AutomationSeams seams) {
  seams_ = std::move(seams);
  return *this;
}

namespace {

// A display server may drop a connection that arrives just as it closes
// another client's (Xvfb does under load), so a display that is named is
// tried a few times before the start fails.
bool open_display() {
  const bool named = g_getenv("DISPLAY") || g_getenv("WAYLAND_DISPLAY");
  for (int attempt = 1;; ++attempt) {
    if (gtk_init_check(nullptr, nullptr)) return true;
    if (!named || attempt == 5) return false;
    g_usleep(G_USEC_PER_SEC / 10 * attempt);
  }
}

}  // namespace

Result<std::unique_ptr<ShellApp>> ShellBuilder::build(AppContext context) {
  if (!invoke_) return fail("no command handler was installed");
  if (context.windows.empty()) return fail("the application context lists no window");
  std::set<std::string> labels;
  for (const auto& w : context.windows) {
    if (!labels.insert(w.label).second) return fail("two windows are labelled \"" + w.label + "\"");
  }
  std::set<std::string_view> names;
  for (const auto& p : plugins_) {
    if (!names.insert(p->name()).second) return fail("the plugin " + std::string(p->name()) + " is registered twice");
  }

  g_set_prgname(std::string(PACKAGE_NAME).c_str());
  g_set_application_name(context.product.name.c_str());
  if (!open_display()) return fail("failed to initialise GTK: cannot open the display");

  std::unique_ptr<ShellApp> app(new ShellApp());
  AppHandle handle = make_app_handle();
  if (automation_) {
    // The seams of the automation build; the product never gets here.
    auto take = [](std::optional<std::string>& from, std::string& to) {
      if (from) to = std::move(*from);
    };
    take(seams_.tmdb_api_base, handle.endpoints.tmdb_api_base);
    take(seams_.tmdb_image_base, handle.endpoints.tmdb_image_base);
    take(seams_.model_server_base, handle.endpoints.model_server_base);
    take(seams_.crash_endpoint, handle.endpoints.crash_endpoint);
    app->seams_ = std::move(seams_);
  }
  app->handle_ = std::make_shared<const AppHandle>(std::move(handle));
  app->plugins_ = std::move(plugins_);
  app->core_ = make_core_plugin();
  app->setup_ = std::move(setup_);
  app->invoke_ = invoke_;
  app->automation_ = automation_;
  app->key_ = generate_invoke_key();
  if (context.build.dev_url) {
    if (auto origin = url_origin(*context.build.dev_url)) app->allowed_origins_.push_back(*origin);
  } else {
    app->allowed_origins_.push_back(std::string(ASSET_SCHEME) + "://" + std::string(ASSET_HOST));
  }
  app->context_ = std::move(context);

  // The page keeps nothing between runs, so the web view needs no data on disk.
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new_ephemeral();
  app->web_context_ = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  register_asset_scheme(app->web_context_, app->context_.assets);
  if (app->automation_) {
    webkit_web_context_set_automation_allowed(app->web_context_, TRUE);
    g_signal_connect(app->web_context_, "automation-started", G_CALLBACK(on_automation_started), app.get());
  }
  follow_desktop_theme();
  return app;
}

}  // namespace zvn
