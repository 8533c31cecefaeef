#include "gui/webdriver.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <arpa/inet.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace zvn::gui {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

void write_text(const fs::path& path, const std::string& text, fs::perms perms = fs::perms::owner_read |
                                                                                fs::perms::owner_write) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
  fs::permissions(path, perms);
}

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

std::optional<pid_t> child_running(pid_t parent, const std::string& binary) {
  std::error_code ec;
  auto wanted = fs::canonical(binary, ec);
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    pid_t pid = std::stoi(name);
    if (parent_of(pid) != parent) continue;
    std::error_code lec;
    auto exe = fs::read_symlink(entry.path() / "exe", lec);
    if (!lec && exe == wanted) return pid;
  }
  return std::nullopt;
}

}  // namespace

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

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
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  root_ = pattern;
  for (const char* dir : {"home", "data", "config", "cache", "runtime"}) fs::create_directories(root_ / dir);
  fs::permissions(root_ / "runtime", fs::perms::owner_all);

  // A desktop handler that only records what it is given.
  fs::path recorder = root_ / "bin" / "record-open";
  write_text(recorder, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + opened_log().string() + "'\n",
             fs::perms::owner_all);
  write_text(root_ / "data" / "applications" / "zvn-test-opener.desktop",
             "[Desktop Entry]\nType=Application\nName=Recorder\nNoDisplay=true\nExec=" + recorder.string() +
                 " %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;x-scheme-handler/mailto;"
                 "x-scheme-handler/tel;inode/directory;\n");
  std::string defaults = "[Default Applications]\n";
  for (const char* type : {"x-scheme-handler/http", "x-scheme-handler/https", "x-scheme-handler/mailto",
                           "x-scheme-handler/tel", "inode/directory"}) {
    defaults += std::string(type) + "=zvn-test-opener.desktop\n";
  }
  write_text(root_ / "config" / "mimeapps.list", defaults);
}

TestHome::~TestHome() {
  std::error_code ec;
  fs::remove_all(root_, ec);
}

fs::path TestHome::data_folder() const { return root_ / "data" / "org.zorvane.zorvane"; }

std::vector<std::string> TestHome::opened() const {
  std::vector<std::string> lines;
  std::istringstream in(read_file(opened_log()));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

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
                     const std::map<std::string, std::string>& env) {
  port_ = free_loopback_port();
  std::vector<std::string> env_text;
  auto environment = home.environment();
  for (const auto& [k, v] : env) environment[k] = v;
  for (const auto& [k, v] : environment) env_text.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string port_arg = "--port=" + std::to_string(port_);
  std::string program = "WebKitWebDriver";
  char* argv[] = {program.data(), port_arg.data(), nullptr};

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  std::string log = (home.root() / "driver.log").string();
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  int rc = posix_spawnp(&driver_pid_, program.c_str(), &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("cannot start WebKitWebDriver: " + std::string(std::strerror(rc)));

  auto deadline = std::chrono::steady_clock::now() + 10s;
  for (;;) {
    try {
      Json status = request("GET", "/status", nullptr);
      if (status.value("ready", false)) break;
    } catch (const std::exception&) {
    }
    if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("WebKitWebDriver did not start");
    std::this_thread::sleep_for(50ms);
  }

  Json caps = {{"capabilities",
                {{"alwaysMatch",
                  {{"webkitgtk:browserOptions", {{"binary", ZVN_AUTOMATION_BINARY}, {"args", args}}}}}}}};
  Json created = request("POST", "/session", &caps);
  session_ = created.at("sessionId").get<std::string>();
  for (auto until = std::chrono::steady_clock::now() + 5s; std::chrono::steady_clock::now() < until;) {
    if (auto pid = child_running(driver_pid_, ZVN_AUTOMATION_BINARY)) {
      app_pid_ = *pid;
      break;
    }
    std::this_thread::sleep_for(20ms);
  }
  session_request("POST", "/timeouts", Json{{"script", 20000}});
}

WebDriver::~WebDriver() {
  if (!session_.empty() && process_alive(app_pid_)) {
    try {
      request("DELETE", "/session/" + session_, nullptr);
    } catch (const std::exception&) {
    }
  }
  if (app_pid_ > 0 && process_alive(app_pid_)) {
    ::kill(app_pid_, SIGKILL);
    wait_process_gone(app_pid_, 5s);
  }
  if (driver_pid_ > 0) {
    ::kill(driver_pid_, SIGTERM);
    int status = 0;
    ::waitpid(driver_pid_, &status, 0);
  }
}

Json WebDriver::request(const std::string& method, const std::string& path, const Json* body) {
  CURL* curl = curl_easy_init();
  std::string url = "http://127.0.0.1:" + std::to_string(port_) + path;
  std::string response;
  std::string payload = body ? body->dump() : "";
  curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 60L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &response);
  if (body) curl_easy_setopt(curl, CURLOPT_POSTFIELDS, payload.c_str());
  CURLcode rc = curl_easy_perform(curl);
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  if (rc != CURLE_OK) throw std::runtime_error(method + " " + path + ": " + curl_easy_strerror(rc));
  Json parsed = Json::parse(response);
  Json value = parsed.contains("value") ? parsed["value"] : Json(nullptr);
  if (value.is_object() && value.contains("error")) {
    throw std::runtime_error(method + " " + path + ": " + value.value("error", "") + ": " +
                             value.value("message", ""));
  }
  return value;
}

Json WebDriver::session_request(const std::string& method, const std::string& path, const Json& body) {
  return request(method, "/session/" + session_ + path, body.is_null() ? nullptr : &body);
}

Json WebDriver::execute(const std::string& script, const Json& args) {
  return session_request("POST", "/execute/sync", Json{{"script", script}, {"args", args}});
}

Json WebDriver::execute_async(const std::string& script, const Json& args) {
  return session_request("POST", "/execute/async", Json{{"script", script}, {"args", args}});
}

Json WebDriver::invoke(const std::string& name, const Json& args) {
  return execute_async(
      "const [name, args, done] = arguments;"
      "window.__ZVN_INTERNALS__.invoke(name, args).then("
      "  (v) => done({ ok: v === undefined ? null : v }),"
      "  (e) => done({ err: String(e) }));",
      Json::array({name, args}));
}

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
  request("DELETE", "/session/" + session_ + "/actions", nullptr);
}

std::string WebDriver::screenshot_png() { return base64_decode(session_request("GET", "/screenshot").get<std::string>()); }

Json WebDriver::window_rect() { return session_request("GET", "/window/rect"); }

void WebDriver::wait_page_ready(std::chrono::milliseconds timeout) {
  // The page (placeholder or front end) marks the root element once it has
  // drawn itself with the back end's answers.
  const char* probe = "return document.documentElement.dataset.ready || '';";
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    Json state = execute(probe);
    if (state == "ok") return;
    if (state == "error") throw std::runtime_error("the page reported an error at start");
    if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("the page did not become ready");
    std::this_thread::sleep_for(30ms);
  }
}

// ---- X11 and processes ----

namespace {

std::string window_title(Display* display, Window window) {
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

}  // namespace

std::vector<X11Window> x11_windows_of(pid_t pid) {
  std::vector<X11Window> out;
  Display* display = XOpenDisplay(nullptr);
  if (!display) return out;
  Window root, parent;
  Window* children = nullptr;
  unsigned int count = 0;
  if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
    for (unsigned int i = 0; i < count; ++i) {
      auto owner = cardinal(display, children[i], "_NET_WM_PID");
      if (!owner || static_cast<pid_t>(*owner) != pid) continue;
      XWindowAttributes attrs{};
      if (!XGetWindowAttributes(display, children[i], &attrs) || attrs.map_state != IsViewable) continue;
      X11Window w;
      w.id = children[i];
      w.title = window_title(display, children[i]);
      w.width = attrs.width;
      w.height = attrs.height;
      w.icon_width = static_cast<int>(cardinal(display, children[i], "_NET_WM_ICON", 0).value_or(0));
      w.icon_height = static_cast<int>(cardinal(display, children[i], "_NET_WM_ICON", 1).value_or(0));
      out.push_back(w);
    }
    XFree(children);
  }
  XCloseDisplay(display);
  return out;
}

std::optional<X11Window> wait_x11_window(pid_t pid, const std::string& title, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    for (const auto& w : x11_windows_of(pid)) {
      if (w.title == title) return w;
    }
    std::this_thread::sleep_for(30ms);
  }
  return std::nullopt;
}

void x11_request_close(unsigned long window) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return;
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, window, False, NoEventMask, &event);
  XFlush(display);
  XCloseDisplay(display);
}

bool process_alive(pid_t pid) {
  if (pid <= 0 || ::kill(pid, 0) != 0) return false;
  std::string text = proc_stat(pid);
  auto close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z';
}

bool wait_process_gone(pid_t pid, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (process_alive(pid)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

}  // namespace zvn::gui
