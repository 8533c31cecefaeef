// A small WebDriver client for the GUI tests: starts WebKitWebDriver on a
// loopback port, opens a session on the automation build of the program, and
// talks to the real window (scripts, clicks, screenshots). Also the X11 side
// of the window (title, size, icon, closing it as a window manager would).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace zvn::gui {

using Json = nlohmann::json;

// A private home for one run of the program: data, config and cache folders,
// plus a desktop handler that records the addresses it is asked to open.
class TestHome {
 public:
  TestHome();
  ~TestHome();
  TestHome(const TestHome&) = delete;
  TestHome& operator=(const TestHome&) = delete;

  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path data_folder() const;  // the application's data folder
  std::filesystem::path opened_log() const { return root_ / "opened.txt"; }
  // Lines the fake desktop handler has recorded so far.
  std::vector<std::string> opened() const;
  std::map<std::string, std::string> environment() const;

 private:
  std::filesystem::path root_;
};

class WebDriver {
 public:
  // Who starts the program. WebKit ends the driver's session when the page's
  // web process ends, and a driver that started the program ends it with its
  // session; a program that the test started lives on, and a new session
  // attaches to it again (new_session()).
  enum class Launch { ByDriver, ByTest };

  // Starts the driver and a session whose browser is the automation build,
  // given `args` on its command line and `env` on top of the home's
  // environment.
  WebDriver(const TestHome& home, const std::vector<std::string>& args = {},
            const std::map<std::string, std::string>& env = {}, Launch launch = Launch::ByDriver);
  ~WebDriver();
  WebDriver(const WebDriver&) = delete;
  WebDriver& operator=(const WebDriver&) = delete;

  // The program's process (a child of the driver).
  pid_t app_pid() const { return app_pid_; }
  // The program's WebKit web processes (the page's, and any spare one).
  std::vector<pid_t> web_processes() const;

  Json execute(const std::string& script, const Json& args = Json::array());
  // The script ends by calling arguments[arguments.length - 1](result).
  Json execute_async(const std::string& script, const Json& args = Json::array());
  // Runs invoke(name, args) in the page: {"ok": answer} or {"err": text}.
  Json invoke(const std::string& name, const Json& args);
  Json invoke_script(const std::string& call_expression);

  std::string find_element(const std::string& css);
  void click(const std::string& element);
  // Keys typed into the element (focused first), as the user would.
  void send_keys(const std::string& element, const std::string& text);
  // The element's rendered text.
  std::string element_text(const std::string& element);
  // W3C input actions: `sources` is the "actions" array; released afterwards.
  void perform_actions(const Json& sources);
  std::string screenshot_png();
  // Waits until no transition or animation of the page runs (endless ones
  // aside) and two frames have been drawn since, at most `timeout`, so that a
  // picture shows the state reached and not a frame before it.
  void settle(std::chrono::milliseconds timeout = std::chrono::seconds(5));
  Json window_rect();

  // Waits until the placeholder or front end reports the page ready.
  void wait_page_ready(std::chrono::milliseconds timeout = std::chrono::seconds(30));

  // Launch::ByTest only: a session of its own on the running program, for
  // one whose page's web process ended (and the session with it).
  void new_session(std::chrono::milliseconds timeout = std::chrono::seconds(30));

 private:
  void open_session(std::chrono::milliseconds timeout);
  Json request(const std::string& method, const std::string& path, const Json* body);
  void stop_app();
  void stop_driver();
  Json session_request(const std::string& method, const std::string& path, const Json& body = nullptr);

  pid_t driver_pid_ = -1;
  pid_t app_pid_ = -1;
  int port_ = 0;
  std::string session_;
  Json capabilities_;
  Launch launch_ = Launch::ByDriver;
};

// X11 view of the program's top-level windows.
struct X11Window {
  unsigned long id = 0;
  std::string title;
  int width = 0;
  int height = 0;
  int icon_width = 0;  // from _NET_WM_ICON, 0 when none
  int icon_height = 0;
};

std::vector<X11Window> x11_windows_of(pid_t pid);
// Waits for a mapped top-level window of `pid` titled `title`.
std::optional<X11Window> wait_x11_window(pid_t pid, const std::string& title,
                                         std::chrono::milliseconds timeout = std::chrono::seconds(20));
// Asks the window to close, as a window manager does for the close button.
void x11_request_close(unsigned long window);
// The window's picture as drawn on the display (native widgets included),
// saved as a PNG file.
void x11_save_png(unsigned long window, const std::filesystem::path& path);
// A key press and release sent to the window, to whatever widget has its focus.
void x11_send_key(unsigned long window, unsigned long keysym);

// Calls `done` every 20 ms until it holds or `timeout` has passed; returns
// its last answer.
bool poll_until(const std::function<bool()>& done, std::chrono::milliseconds timeout);

bool process_alive(pid_t pid);
bool wait_process_gone(pid_t pid, std::chrono::milliseconds timeout);

// Starts `program` (looked up in PATH when it names no folder) with `args`
// and exactly the environment `env`: standard input from /dev/null, standard
// output and error appended to `log`. The child is killed when the test
// process ends, however it ends, so no orphan holds the test run.
pid_t spawn_tied(const std::string& program, const std::vector<std::string>& args,
                 const std::map<std::string, std::string>& env, const std::filesystem::path& log);

// Owns a child process: kills and reaps it when it goes out of scope.
class ChildGuard {
 public:
  explicit ChildGuard(pid_t pid) : pid_(pid) {}
  ~ChildGuard();
  ChildGuard(const ChildGuard&) = delete;
  ChildGuard& operator=(const ChildGuard&) = delete;
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_;
};

std::string read_file(const std::filesystem::path& path);

// What the automation build says in the driver's log when the page's web
// process crashed: WebKit's own fault, not the test's nor the program's.
inline constexpr const char* PAGE_CRASH_LINE = "zorvane_automation: the page's web process crashed";
// What a driver error adds to its text when the page went away under the
// command.
inline constexpr const char* PAGE_END_HINT = "the page's web process may have ended: see the driver log";
// Called in a test that ends its page's web process on purpose (kills it,
// then checks what follows): its failures are its own, never taken for
// WebKit's crash, so the test script does not run it once more.
void expect_page_end();
// For a failed test: prints the driver's log. The test's full name goes as a
// line to <build>/gui-page-crashes.txt when the log holds PAGE_CRASH_LINE, and
// to <build>/gui-other-failures.txt when one of its failures does not carry
// PAGE_END_HINT or it called expect_page_end(). The test script runs the
// failed tests once more only when each is in the first list and none in the
// second.
void report_failed_test(const TestHome& home);
// The key of a web element in W3C answers and arguments.
inline constexpr const char* ELEMENT_KEY = "element-6066-11e4-a52e-4f735466cecf";
std::string base64_decode(const std::string& text);

}  // namespace zvn::gui
