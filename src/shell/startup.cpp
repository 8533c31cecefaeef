/*
 * Starts the desktop shell. It builds the app context on its own thread, then gives a ShellBuilder
 * the opener, store and dialog plugins, the setup hook and the command dispatcher, and runs the
 * app's event loop. allow_automation_for_tests only takes effect when it is called before run,
 * because run reads the flags it sets.
 */
#include <pthread.h>

#include <optional>

#include "commands.hpp"
#include "diagnostics.hpp"
#include "platform/fatal.hpp"
#include "platform/os_error.hpp"
#include "shell/dialog_plugin.hpp"
#include "shell/opener_plugin.hpp"
#include "shell/shell.hpp"
#include "shell/shell_app.hpp"
#include "shell/store_plugin.hpp"

namespace zvn {
namespace {

#ifdef ZVN_DEV_SERVER
constexpr bool DEV_BUILD = true;
#else
constexpr bool DEV_BUILD = false;
#endif

constexpr std::size_t CONTEXT_STACK_SIZE = 8 * 1024 * 1024;

bool g_automation = false;
AutomationSeams g_seams;

struct ContextJob {
  std::span<const EmbeddedAsset> assets;
  std::optional<AppContext> context;
};

// Leaves its result in the caller's ContextJob; the caller's join is what lets it read
// job->context afterwards.
void* context_thread_main(void* data) {
  pthread_setname_np(pthread_self(), "zvn-context");
  auto* job = static_cast<ContextJob*>(data);
  std::span<const EmbeddedAsset> assets = job->assets;
  job->context = generate_context(assets, DEV_BUILD);
  return nullptr;
}

}  // namespace

// Sets file-scope state that run() reads; run moves the seams out when automation is on.
void allow_automation_for_tests(AutomationSeams seams) {
  g_automation = true;
  g_seams = std::move(seams);
}

Status setup_app(ShellApp& app) {
  init_crash_diagnostics(*app.handle());
  return {};
}

// The job lives on this frame, which does not return before the join, so the thread never writes
// to a dead object.
AppContext build_context_on_thread() {
  ContextJob job{EMBEDDED_ASSETS, std::nullopt};
  pthread_attr_t attr;
  int rc = pthread_attr_init(&attr);
  if (rc == 0) rc = pthread_attr_setstacksize(&attr, CONTEXT_STACK_SIZE);
  pthread_t thread{};
  if (rc == 0) rc = pthread_create(&thread, &attr, context_thread_main, &job);
  pthread_attr_destroy(&attr);
  // rc holds the first nonzero code from init, setstacksize or create, because each later step is
  // skipped once one of them fails.
  if (rc != 0) fatal("unable to create thread with 8MiB stack: " + os_error_text(rc));
  rc = pthread_join(thread, nullptr);
  if (rc != 0 || !job.context) fatal("the context thread did not finish: " + os_error_text(rc));
  return std::move(*job.context);
}

void run() {
  install_terminate_handler();
  if (!g_automation) {
    // WebKit would serve its inspector, unauthenticated, to any local process
    // that connects; the product never does.
    g_unsetenv("WEBKIT_INSPECTOR_HTTP_SERVER");
    g_unsetenv("WEBKIT_INSPECTOR_SERVER");
  }
  ShellBuilder builder;
  builder.plugin(make_opener_plugin()).plugin(make_store_plugin()).plugin(make_dialog_plugin());
  builder.setup(setup_app).invoke_handler(dispatch_command).allow_automation(g_automation);
  if (g_automation) builder.automation_seams(std::move(g_seams));
  AppContext context = build_context_on_thread();
  auto app = builder.build(std::move(context));
  if (!app) fatal("error while running the Zorvane application: " + app.error());
  (*app)->run();
}

}  // namespace zvn
