/*
 * Drives the program for the GUI tests and supplies the process and X11 helpers around it.
 * TestHome makes a private temporary tree with XDG folders and a desktop handler that only records
 * what it is asked to open, and its environment() points the program there. WebDriver starts
 * WebKitWebDriver on a free loopback port and opens a session. Either the driver launches the
 * program, or the test launches it with a remote inspector address and the driver attaches to
 * that. Every page command then goes as JSON over HTTP through request(). A TestHome must outlive
 * the WebDriver built from it, because the driver's log and environment come from it. X11 calls
 * share one display connection.
 */
#include "gui/webdriver.hpp"

// Before Xlib, whose None and Bool macros it would trip over.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <arpa/inet.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <png.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <thread>
#include <utility>

namespace zvn::gui {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// The permissions are set after the write, so the owner read and write default can be widened, as
// the recorder script needs in order to be executable.
void write_text(const fs::path& path, const std::string& text, fs::perms perms = fs::perms::owner_read |
                                                                                fs::perms::owner_write) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
  fs::permissions(path, perms);
}

// Binding to port 0 makes the kernel pick a free port, and getsockname reads that port back. The
// socket is closed so the caller can bind the port itself.
int free_loopback_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    throw std::runtime_error("no free loopback port");
  }
  int port = ntohs(addr.sin_port);
  ::close(fd);
  return port;
}

// curl's write callback appends each chunk to the std::string given as WRITEDATA. Returning the
// full byte count tells curl that every byte was taken.
size_t collect(char* data, size_t size, size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

// The text of /proc/PID/stat, empty when the process is gone. A process can
// end between open and read (ESRCH), which the stream classes would throw on.
std::string proc_stat(pid_t pid) {
  std::string path = "/proc/" + std::to_string(pid) + "/stat";
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  std::string text;
  char buffer[1024];
  for (;;) {
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    // A read cut short by a signal is retried; any other read error yields the same empty text as
    // a vanished process.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      text.clear();
      break;
    }
    if (got == 0) break;
    text.append(buffer, static_cast<size_t>(got));
  }
  ::close(fd);
  return text;
}

// The command name in stat is in parentheses and may itself hold spaces or ')', so parsing starts
// after the last ')'. For "42 (a b) S 7 …" the rest is "S 7 …", which gives state S and parent 7.
// A vanished process gives empty text and nullopt.
std::optional<pid_t> parent_of(pid_t pid) {
  std::string text = proc_stat(pid);
  auto close = text.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream rest(text.substr(close + 2));
  char state = 0;
  pid_t ppid = 0;
  rest >> state >> ppid;
  return ppid;
}

// The children of `parent` with their executables.
std::vector<std::pair<pid_t, fs::path>> children_of(pid_t parent) {
  std::vector<std::pair<pid_t, fs::path>> children;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    // Only all-digit entries of /proc are processes.
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    pid_t pid = std::stoi(name);
    // A process that vanished yields nullopt, which never equals `parent`, so it is skipped.
    if (parent_of(pid) != parent) continue;
    std::error_code lec;
    // A child whose exe link cannot be read, because it is gone or not readable, is left out.
    auto exe = fs::read_symlink(entry.path() / "exe", lec);
    if (!lec) children.emplace_back(pid, exe);
  }
  return children;
}

std::optional<pid_t> child_running(pid_t parent, const std::string& binary) {
  std::error_code ec;
  // canonical resolves symlinks and relative parts so the path compares with the absolute target
  // of /proc/PID/exe; if it fails, `wanted` is empty.
  auto wanted = fs::canonical(binary, ec);
  for (const auto& [pid, exe] : children_of(parent)) {
    if (exe == wanted) return pid;
  }
  return std::nullopt;
}

}  // namespace

std::vector<pid_t> WebDriver::web_processes() const {
  std::vector<pid_t> found;
  // Only direct children of the program named WebKitWebProcess count, matched by file name alone.
  for (const auto& [pid, exe] : children_of(app_pid_)) {
    if (exe.filename() == "WebKitWebProcess") found.push_back(pid);
  }
  return found;
}

// A file that cannot be opened gives an empty string.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

namespace {

// The full name of the running test.
std::string current_test_name() {
  const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
  // Outside a running test the name is empty, which report_failed_test takes as "nothing to sort".
  return test ? std::string(test->test_suite_name()) + '.' + test->name() : std::string();
}

// The test that said it ends its page on purpose.
std::string& page_ending_test() {
  // One name for the whole test process, set by expect_page_end and read by report_failed_test.
  static std::string name;
  return name;
}

}  // namespace

void expect_page_end() { page_ending_test() = current_test_name(); }

// Prints the driver log, then sorts a failed test into two lists. Any run whose log has the page
// crash line goes into gui-page-crashes.txt. It goes into gui-other-failures.txt unless it did not
// call expect_page_end and every failed part carries PAGE_END_HINT. A test that announced its page
// end therefore always counts as an other failure.
void report_failed_test(const TestHome& home) {
  const std::string log = read_file(home.root() / "driver.log");
  std::cerr << "---- driver log ----\n" << log << '\n';
  const std::string name = current_test_name();
  const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
  if (name.empty() || !test) return;
  // Only a failure that is the dead page itself is WebKit's: one before the
  // crash, or of another kind, stands.
  bool by_dead_page = page_ending_test() != name;
  const ::testing::TestResult& result = *test->result();
  for (int i = 0; i < result.total_part_count(); ++i) {
    const auto& part = result.GetTestPartResult(i);
    if (part.failed() && std::string_view(part.message()).find(PAGE_END_HINT) == std::string_view::npos) {
      by_dead_page = false;
    }
  }
  const fs::path out(ZVN_GUI_OUTPUT_DIR);
  if (log.find(PAGE_CRASH_LINE) != std::string::npos) {
    std::ofstream(out / "gui-page-crashes.txt", std::ios::app) << name << '\n';
  }
  if (!by_dead_page) std::ofstream(out / "gui-other-failures.txt", std::ios::app) << name << '\n';
}

// Characters outside the alphabet, such as '=' padding or line breaks, are skipped. Each kept
// character adds 6 bits, and a byte is emitted whenever 8 or more are pending. Four characters
// give 24 bits and three bytes; two characters give 12 bits, one byte and 4 bits dropped.
std::string base64_decode(const std::string& text) {
  static const std::string ALPHABET = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  unsigned buffer = 0;
  int bits = 0;
  for (char ch : text) {
    auto at = ALPHABET.find(ch);
    if (at == std::string::npos) continue;
    buffer = (buffer << 6) | static_cast<unsigned>(at);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((buffer >> bits) & 0xff));
    }
  }
  return out;
}

// ---- TestHome ----

TestHome::TestHome() {
  std::string pattern = (fs::temp_directory_path() / "zvn-gui-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in place, hence the writable pattern.data() buffer.
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  root_ = pattern;
  for (const char* dir : {"home", "data", "config", "cache", "runtime"}) fs::create_directories(root_ / dir);
  // The runtime folder is owner-only, the mode an XDG runtime directory must have.
  fs::permissions(root_ / "runtime", fs::perms::owner_all);

  // A desktop handler that only records what it is given.
  fs::path recorder = root_ / "bin" / "record-open";
  // Each call appends its first argument as one line to opened_log(), which opened() reads back.
  write_text(recorder, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + opened_log().string() + "'\n",
             fs::perms::owner_all);
  // The entry lives under XDG_DATA_HOME/applications, and %u hands it the one URL or path being
  // opened.
  write_text(root_ / "data" / "applications" / "zvn-test-opener.desktop",
             "[Desktop Entry]\nType=Application\nName=Recorder\nNoDisplay=true\nExec=" + recorder.string() +
                 " %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;x-scheme-handler/mailto;"
                 "x-scheme-handler/tel;inode/directory;\n");
  // mimeapps.list in XDG_CONFIG_HOME makes the recorder the default for each type it claims, so
  // opener calls end up in the log.
  std::string defaults = "[Default Applications]\n";
  for (const char* type : {"x-scheme-handler/http", "x-scheme-handler/https", "x-scheme-handler/mailto",
                           "x-scheme-handler/tel", "inode/directory"}) {
    defaults += std::string(type) + "=zvn-test-opener.desktop\n";
  }
  write_text(root_ / "config" / "mimeapps.list", defaults);
}

TestHome::~TestHome() {
  std::error_code ec;
  // Errors are ignored, so a destructor never throws.
  fs::remove_all(root_, ec);
}

fs::path TestHome::data_folder() const { return root_ / "data" / "org.zorvane.zorvane"; }

// One entry per recorded line, in the order the handler was called; empty when nothing was opened
// yet.
std::vector<std::string> TestHome::opened() const {
  std::vector<std::string> lines;
  std::istringstream in(read_file(opened_log()));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Only these four variables are copied from the test process; everything else the program sees is
// set here, with each XDG folder inside root_.
std::map<std::string, std::string> TestHome::environment() const {
  std::map<std::string, std::string> env;
  for (const char* name : {"PATH", "DISPLAY", "XAUTHORITY", "LANG"}) {
    if (const char* v = std::getenv(name)) env[name] = v;
  }
  env["HOME"] = (root_ / "home").string();
  env["XDG_DATA_HOME"] = (root_ / "data").string();
  env["XDG_CONFIG_HOME"] = (root_ / "config").string();
  env["XDG_CACHE_HOME"] = (root_ / "cache").string();
  env["XDG_RUNTIME_DIR"] = (root_ / "runtime").string();
  env["XDG_DATA_DIRS"] = "/usr/local/share:/usr/share";
  env["NO_AT_BRIDGE"] = "1";
  env["GSETTINGS_BACKEND"] = "memory";
  return env;
}

// ---- WebDriver ----

WebDriver::WebDriver(const TestHome& home, const std::vector<std::string>& args,
                     const std::map<std::string, std::string>& env, Launch launch)
    : launch_(launch) {
  auto environment = home.environment();
  // The caller's entries override the home's defaults.
  for (const auto& [k, v] : env) environment[k] = v;
  const fs::path log = home.root() / "driver.log";

  // The port is free when picked but another process may take it before the
  // driver binds it: a driver that ends or never answers is started again on
  // another port.
  for (int attempt = 1;; ++attempt) {
    port_ = free_loopback_port();
    // The driver's output and errors are appended to driver.log.
    driver_pid_ = spawn_tied("WebKitWebDriver", {"--port=" + std::to_string(port_)}, environment, log);
    bool ready = false;
    // The driver is polled every 50 ms for up to 30 s while it lives. Errors from a driver that
    // does not listen yet are swallowed.
    for (auto deadline = std::chrono::steady_clock::now() + 30s;
         std::chrono::steady_clock::now() < deadline && process_alive(driver_pid_);) {
      try {
        if (request("GET", "/status", nullptr).value("ready", false)) {
          ready = true;
          break;
        }
      } catch (const std::exception&) {
      }
      std::this_thread::sleep_for(50ms);
    }
    if (ready) break;
    // A driver that failed is stopped before the next try, so none is left running; the third
    // failure gives up.
    stop_driver();
    if (attempt == 3) throw std::runtime_error("WebKitWebDriver did not start");
  }

  // Anything thrown from here on stops both the program and the driver before it is rethrown.
  try {
    if (launch_ == Launch::ByTest) {
      // The program serves WebKit's remote inspector, which the driver's
      // sessions attach to, on a loopback port of its own.
      const std::string address = "127.0.0.1:" + std::to_string(free_loopback_port());
      environment["WEBKIT_INSPECTOR_SERVER"] = address;
      // The program is the test's own child here, so stop_app can reap it with waitpid.
      app_pid_ = spawn_tied(ZVN_AUTOMATION_BINARY, args, environment, log);
      // With a target address, the driver attaches to the running program instead of launching a
      // binary.
      capabilities_ = {{"capabilities", {{"alwaysMatch", {{"webkitgtk:browserOptions", {{"targetAddress", address}}}}}}}};
      // Until the program listens, the driver cannot attach.
      open_session(30s);
      return;
    }
    capabilities_ = {{"capabilities",
                      {{"alwaysMatch",
                        {{"webkitgtk:browserOptions", {{"binary", ZVN_AUTOMATION_BINARY}, {"args", args}}}}}}}};
    // A zero timeout gives a single attempt in practice: the driver launches the program itself
    // and either answers or fails.
    open_session(0ms);
    // The session exists once the program answered the driver, so its
    // process is there; it is looked up by its parent and binary.
    for (auto until = std::chrono::steady_clock::now() + 20s; app_pid_ <= 0;) {
      if (auto pid = child_running(driver_pid_, ZVN_AUTOMATION_BINARY)) {
        app_pid_ = *pid;
      } else if (std::chrono::steady_clock::now() > until) {
        throw std::runtime_error("the program's process was not found under the driver");
      } else {
        std::this_thread::sleep_for(20ms);
      }
    }
  } catch (...) {
    stop_app();
    stop_driver();
    throw;
  }
}

// Retries every 50 ms until the timeout passes or the launched program has died, then rethrows the
// last error.
void WebDriver::open_session(std::chrono::milliseconds timeout) {
  for (auto until = std::chrono::steady_clock::now() + timeout;;) {
    try {
      session_ = request("POST", "/session", &capabilities_).at("sessionId").get<std::string>();
      break;
    } catch (const std::exception&) {
      if (std::chrono::steady_clock::now() > until || (app_pid_ > 0 && !process_alive(app_pid_))) throw;
      std::this_thread::sleep_for(50ms);
    }
  }
  // Long enough for the bursts of calls and the large bodies on a busy
  // machine; below the time a request to the driver may take.
  session_request("POST", "/timeouts", Json{{"script", 60000}});
}

// Only a program the test started keeps running without a session. The old session is deleted,
// with errors ignored since it may have ended with the page.
void WebDriver::new_session(std::chrono::milliseconds timeout) {
  if (launch_ != Launch::ByTest) throw std::logic_error("a new session needs a program that the test started");
  try {
    request("DELETE", "/session/" + session_, nullptr);
  } catch (const std::exception&) {
  }
  session_.clear();
  open_session(timeout);
}

// Kills the program and waits up to 5 s for it to go. Only a child of the test is reaped with
// waitpid and has its pid cleared; a program launched by the driver is its child, not the test's.
void WebDriver::stop_app() {
  if (app_pid_ > 0 && process_alive(app_pid_)) {
    ::kill(app_pid_, SIGKILL);
    wait_process_gone(app_pid_, 5s);
  }
  if (launch_ == Launch::ByTest && app_pid_ > 0) {
    int status = 0;
    while (::waitpid(app_pid_, &status, 0) < 0 && errno == EINTR) {
    }
    app_pid_ = -1;
  }
}

// Asks with SIGTERM and polls every 10 ms for 5 s, then sends SIGKILL and waits. A waitpid error
// other than EINTR also ends the wait.
void WebDriver::stop_driver() {
  if (driver_pid_ <= 0) return;
  ::kill(driver_pid_, SIGTERM);
  // A driver that does not end on the request is killed.
  for (auto until = std::chrono::steady_clock::now() + 5s;;) {
    int status = 0;
    pid_t done = ::waitpid(driver_pid_, &status, WNOHANG);
    if (done == driver_pid_ || (done < 0 && errno != EINTR)) break;
    if (std::chrono::steady_clock::now() > until) {
      ::kill(driver_pid_, SIGKILL);
      while (::waitpid(driver_pid_, &status, 0) < 0 && errno == EINTR) {
      }
      break;
    }
    std::this_thread::sleep_for(10ms);
  }
  driver_pid_ = -1;
}

WebDriver::~WebDriver() {
  // The session is deleted only while the program lives. The program is then stopped before the
  // driver.
  if (!session_.empty() && process_alive(app_pid_)) {
    try {
      request("DELETE", "/session/" + session_, nullptr);
    } catch (const std::exception&) {
    }
  }
  stop_app();
  stop_driver();
}

// Uses one curl handle per call, with no proxy for the loopback address and a 120 s limit. Returns
// the response's "value" member, or null when there is none. Transport errors and driver error
// objects become std::runtime_error.
Json WebDriver::request(const std::string& method, const std::string& path, const Json* body) {
  CURL* curl = curl_easy_init();
  std::string url = "http://127.0.0.1:" + std::to_string(port_) + path;
  std::string response;
  // The payload string lives until curl_easy_perform returns, because CURLOPT_POSTFIELDS does not
  // copy the data.
  std::string payload = body ? body->dump() : "";
  curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 120L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &response);
  if (body) curl_easy_setopt(curl, CURLOPT_POSTFIELDS, payload.c_str());
  CURLcode rc = curl_easy_perform(curl);
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  if (rc != CURLE_OK) throw std::runtime_error(method + " " + path + ": " + curl_easy_strerror(rc));
  // A body that is not JSON also throws here.
  Json parsed = Json::parse(response);
  Json value = parsed.contains("value") ? parsed["value"] : Json(nullptr);
  if (value.is_object() && value.contains("error")) {
    std::string message = value.value("message", "");
    // The driver's words when the page went away under a command.
    if (message == "Could not parse script result" || message.starts_with("session deleted because of page crash")) {
      // The hint lets report_failed_test tell a failure caused by the page going away from any
      // other.
      message += std::string(" (") + PAGE_END_HINT + ")";
    }
    throw std::runtime_error(method + " " + path + ": " + value.value("error", "") + ": " + message);
  }
  return value;
}

Json WebDriver::session_request(const std::string& method, const std::string& path, const Json& body) {
  // A null body sends no body, as GET and DELETE need.
  return request(method, "/session/" + session_ + path, body.is_null() ? nullptr : &body);
}

Json WebDriver::execute(const std::string& script, const Json& args) {
  return session_request("POST", "/execute/sync", Json{{"script", script}, {"args", args}});
}

Json WebDriver::execute_async(const std::string& script, const Json& args) {
  return session_request("POST", "/execute/async", Json{{"script", script}, {"args", args}});
}

// The async script receives `done` as its last argument. A result of undefined becomes null, so
// the answer always has exactly one of ok or err.
Json WebDriver::invoke(const std::string& name, const Json& args) {
  return execute_async(
      "const [name, args, done] = arguments;"
      "window.__ZVN_INTERNALS__.invoke(name, args).then("
      "  (v) => done({ ok: v === undefined ? null : v }),"
      "  (e) => done({ err: String(e) }));",
      Json::array({name, args}));
}

// call_expression is JavaScript text spliced into the script and may use `invoke`. Running it
// inside then() turns a synchronous throw into an err answer.
Json WebDriver::invoke_script(const std::string& call_expression) {
  return execute_async("const done = arguments[arguments.length - 1];"
                       "const invoke = window.__ZVN_INTERNALS__.invoke;"
                       "Promise.resolve().then(() => " +
                       call_expression +
                       ").then((v) => done({ ok: v === undefined ? null : v }),"
                       "       (e) => done({ err: String(e) }));");
}

std::string WebDriver::find_element(const std::string& css) {
  Json found = session_request("POST", "/element", Json{{"using", "css selector"}, {"value", css}});
  // ELEMENT_KEY is the key under which the driver's answer holds the element reference.
  return found.at(ELEMENT_KEY).get<std::string>();
}

void WebDriver::click(const std::string& element) {
  session_request("POST", "/element/" + element + "/click", Json::object());
}

void WebDriver::send_keys(const std::string& element, const std::string& text) {
  session_request("POST", "/element/" + element + "/value", Json{{"text", text}});
}

std::string WebDriver::element_text(const std::string& element) {
  return session_request("GET", "/element/" + element + "/text").get<std::string>();
}

void WebDriver::perform_actions(const Json& sources) {
  session_request("POST", "/actions", Json{{"actions", sources}});
  // Releasing the actions afterwards keeps held keys or buttons from carrying into the next call.
  request("DELETE", "/session/" + session_ + "/actions", nullptr);
}

std::string WebDriver::screenshot_png() { return base64_decode(session_request("GET", "/screenshot").get<std::string>()); }

// Waits until no finite animation runs or `timeout` passes, then two animation frames, so the
// frame after the last change has been drawn. Endless animations are ignored.
void WebDriver::settle(std::chrono::milliseconds timeout) {
  execute_async(R"JS(const [limit, done] = arguments;
    const until = performance.now() + limit;
    const running = () => document.getAnimations().some(
      (a) => a.playState === 'running' && a.effect && a.effect.getComputedTiming().endTime !== Infinity);
    const check = () => {
      if (running() && performance.now() < until) { setTimeout(check, 20); return; }
      requestAnimationFrame(() => requestAnimationFrame(() => done(true)));
    };
    check();)JS",
                Json::array({timeout.count()}));
}

Json WebDriver::window_rect() { return session_request("GET", "/window/rect"); }

// Polls every 30 ms. "ok" returns, "error" throws at once, and script errors are tolerated until
// the deadline.
void WebDriver::wait_page_ready(std::chrono::milliseconds timeout) {
  // The page (placeholder or front end) marks the root element once it has
  // drawn itself with the back end's answers.
  const char* probe = "return document.documentElement.dataset.ready || '';";
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    Json state;
    try {
      state = execute(probe);
    } catch (const std::exception&) {
      // A page that is loading may not take scripts yet.
      if (std::chrono::steady_clock::now() > deadline) throw;
    }
    if (state == "ok") return;
    if (state == "error") throw std::runtime_error("the page reported an error at start");
    if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("the page did not become ready");
    std::this_thread::sleep_for(30ms);
  }
}

// ---- X11 and processes ----

namespace {

// The toolkit makes and drops short-lived windows while the program starts,
// so a window listed by one request may be gone by the next. Xlib's default
// handler would end the test process on that error; this one counts it, and
// the window that raised it is taken as gone.
std::atomic<unsigned long> x_errors{0};

int count_x_error(Display*, XErrorEvent*) {
  // The returned value is ignored by Xlib; only the count matters.
  x_errors.fetch_add(1);
  return 0;
}

// The test process's one connection to the display, opened on first use and
// kept: Xvfb may drop a client's connection that arrives while it closes
// another's, so a test that connected and hung up around the program's start
// could make the program fail to open the display.
Display* shared_display() {
  // The mutex guards the first open. The handler is installed before the connection exists, and a
  // failed open returns null and is tried again on the next call.
  static std::mutex lock;
  static Display* display = nullptr;
  std::lock_guard<std::mutex> hold(lock);
  if (!display) {
    XSetErrorHandler(count_x_error);
    display = XOpenDisplay(nullptr);
  }
  return display;
}

std::string window_title(Display* display, Window window) {
  // The title is read as UTF-8 from _NET_WM_NAME, up to 1024 32-bit units; a window without it has
  // an empty title.
  Atom name = XInternAtom(display, "_NET_WM_NAME", False);
  Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  Atom type;
  int format;
  unsigned long count, rest;
  unsigned char* data = nullptr;
  std::string title;
  if (XGetWindowProperty(display, window, name, 0, 1024, False, utf8, &type, &format, &count, &rest, &data) ==
          Success &&
      data) {
    title.assign(reinterpret_cast<char*>(data), count);
    XFree(data);
  }
  return title;
}

// Reads one 32-bit item at `offset`. Xlib hands format-32 data back as longs, hence the unsigned
// long read. A missing property, or any count but 1, gives nullopt.
std::optional<unsigned long> cardinal(Display* display, Window window, const char* atom_name, long offset = 0) {
  Atom atom = XInternAtom(display, atom_name, False);
  Atom type;
  int format;
  unsigned long count, rest;
  unsigned char* data = nullptr;
  std::optional<unsigned long> out;
  if (XGetWindowProperty(display, window, atom, offset, 1, False, XA_CARDINAL, &type, &format, &count, &rest,
                         &data) == Success &&
      data) {
    if (count == 1) out = *reinterpret_cast<unsigned long*>(data);
    XFree(data);
  }
  return out;
}

// The mapped top-level windows of `pid`; a window that raises an error while
// it is read has gone and is left out.
std::vector<X11Window> windows_of(Display* display, pid_t pid) {
  std::vector<X11Window> out;
  Window root, parent;
  Window* children = nullptr;
  unsigned int count = 0;
  // An error during the tree query itself means the list cannot be trusted, so nothing is
  // returned.
  const unsigned long errors_before_tree = x_errors.load();
  if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) ||
      x_errors.load() != errors_before_tree) {
    if (children) XFree(children);
    return out;
  }
  for (unsigned int i = 0; i < count; ++i) {
    // Every request below waits for its reply, so an error it raised has
    // been handled by the time it returns.
    const unsigned long errors_before = x_errors.load();
    auto owner = cardinal(display, children[i], "_NET_WM_PID");
    // Windows without _NET_WM_PID, or owned by another process, are skipped.
    if (!owner || static_cast<pid_t>(*owner) != pid) continue;
    XWindowAttributes attrs{};
    // Windows that are not viewable, such as unmapped ones, are left out.
    if (!XGetWindowAttributes(display, children[i], &attrs) || attrs.map_state != IsViewable) continue;
    X11Window w;
    w.id = children[i];
    w.title = window_title(display, children[i]);
    w.width = attrs.width;
    w.height = attrs.height;
    // Offsets 0 and 1 of _NET_WM_ICON hold the first icon's width and height; 0 when absent.
    w.icon_width = static_cast<int>(cardinal(display, children[i], "_NET_WM_ICON", 0).value_or(0));
    w.icon_height = static_cast<int>(cardinal(display, children[i], "_NET_WM_ICON", 1).value_or(0));
    if (x_errors.load() != errors_before) continue;
    out.push_back(w);
  }
  XFree(children);
  return out;
}

}  // namespace

std::vector<X11Window> x11_windows_of(pid_t pid) {
  Display* display = shared_display();
  // Without a display there are no windows to report.
  if (!display) return {};
  return windows_of(display, pid);
}

// Polls every 50 ms for the first viewable window of `pid` whose title equals `title` exactly;
// nullopt after the timeout.
std::optional<X11Window> wait_x11_window(pid_t pid, const std::string& title, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (Display* display = shared_display()) {
      for (const auto& w : windows_of(display, pid)) {
        if (w.title == title) return w;
      }
    }
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(50ms);
  }
}

// Sends the WM_DELETE_WINDOW close request a window manager would send for the close button. XSync
// makes sure the server has it before returning.
void x11_request_close(unsigned long window) {
  Display* display = shared_display();
  if (!display) return;
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, window, False, NoEventMask, &event);
  XSync(display, False);
}

// Reads the whole window with XGetImage and packs 3 bytes per pixel. It writes the picture with
// libpng's simplified API, where a row stride of 0 means packed rows. The X image is freed before
// writing, since only the packed bytes are needed.
void x11_save_png(unsigned long window, const fs::path& path) {
  Display* display = shared_display();
  if (!display) throw std::runtime_error("no display for the window's picture");
  XWindowAttributes attributes{};
  if (!XGetWindowAttributes(display, window, &attributes)) throw std::runtime_error("the window is gone");
  XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(attributes.width),
                            static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
  if (!image) throw std::runtime_error("the window's picture could not be read");
  std::vector<unsigned char> rgb;
  rgb.reserve(static_cast<std::size_t>(image->width) * static_cast<std::size_t>(image->height) * 3);
  for (int y = 0; y < image->height; ++y) {
    for (int x = 0; x < image->width; ++x) {
      unsigned long pixel = XGetPixel(image, x, y);
      rgb.push_back(static_cast<unsigned char>((pixel & image->red_mask) >> 16));
      rgb.push_back(static_cast<unsigned char>((pixel & image->green_mask) >> 8));
      rgb.push_back(static_cast<unsigned char>(pixel & image->blue_mask));
    }
  }
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  png.width = static_cast<png_uint_32>(image->width);
  png.height = static_cast<png_uint_32>(image->height);
  png.format = PNG_FORMAT_RGB;
  XDestroyImage(image);
  fs::create_directories(path.parent_path());
  if (!png_image_write_to_file(&png, path.c_str(), 0, rgb.data(), 0, nullptr)) {
    throw std::runtime_error("the window's picture could not be written to " + path.string());
  }
}

// Sends a press then a release of the key mapped to `keysym` straight to the window. XSync flushes
// both before returning.
void x11_send_key(unsigned long window, unsigned long keysym) {
  Display* display = shared_display();
  if (!display) return;
  for (int type : {KeyPress, KeyRelease}) {
    XEvent event{};
    event.xkey.type = type;
    event.xkey.display = display;
    event.xkey.window = window;
    event.xkey.root = DefaultRootWindow(display);
    event.xkey.subwindow = 0;
    event.xkey.time = CurrentTime;
    event.xkey.same_screen = True;
    event.xkey.keycode = XKeysymToKeycode(display, static_cast<KeySym>(keysym));
    XSendEvent(display, window, False, type == KeyPress ? KeyPressMask : KeyReleaseMask, &event);
  }
  XSync(display, False);
}

namespace {

// PATH's first executable `name`, or `name` itself when it names a folder.
std::string find_program(const std::string& name) {
  // A name containing a slash is used as given, without a PATH lookup.
  if (name.find('/') != std::string::npos) return name;
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path ? path : "/usr/local/bin:/usr/bin:/bin");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    // An empty PATH entry stands for the current folder.
    std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  throw std::runtime_error(name + " is not on the PATH");
}

}  // namespace

// argv[0] is the name as given, while exec uses the resolved path. `env` replaces the whole
// environment rather than adding to it.
pid_t spawn_tied(const std::string& program, const std::vector<std::string>& args,
                 const std::map<std::string, std::string>& env, const fs::path& log) {
  // Everything the child needs is made before the fork: the test process has
  // threads, so the child may only make async-signal-safe calls.
  const std::string binary = find_program(program);
  std::vector<std::string> argv_text{program};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_text;
  for (const auto& [k, v] : env) env_text.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  const std::string log_path = log.string();
  const pid_t parent = ::getpid();

  pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed: " + std::string(std::strerror(errno)));
  if (pid == 0) {
    // Killed with the test process; it may have ended before this ran.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // If the test process ended before prctl ran, the parent has changed and the child exits
    // instead of running untied.
    if (::getppid() != parent) ::_exit(127);
    int in = ::open("/dev/null", O_RDONLY);
    int out = ::open(log_path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    // stdin reads /dev/null and stdout and stderr append to the log. Any failure exits with 127,
    // the same code as a failed exec.
    if (in < 0 || out < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(out, 2) < 0) ::_exit(127);
    // The test's own sockets and files stay with it.
    ::close_range(3, ~0U, 0);
    ::execve(binary.c_str(), argv.data(), envp.data());
    ::_exit(127);
  }
  return pid;
}

ChildGuard::~ChildGuard() {
  // Kills the child and reaps it, retrying waitpid when a signal interrupts it.
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
}

// kill(pid, 0) only tests that the pid exists. A killed but unreaped child still exists as a
// zombie, state 'Z', and counts as gone: "7 (x) Z …" gives false.
bool process_alive(pid_t pid) {
  if (pid <= 0 || ::kill(pid, 0) != 0) return false;
  std::string text = proc_stat(pid);
  auto close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z';
}

// `done` runs at least once even with a zero timeout. It is checked every 20 ms, and the answer is
// true only if a check succeeded.
bool poll_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  for (auto deadline = std::chrono::steady_clock::now() + timeout;;) {
    if (done()) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
}

// Succeeds once the pid is gone or a zombie, as process_alive judges it.
bool wait_process_gone(pid_t pid, std::chrono::milliseconds timeout) {
  return poll_until([pid] { return !process_alive(pid); }, timeout);
}

}  // namespace zvn::gui
