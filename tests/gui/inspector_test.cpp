// The product serves no remote inspector, whatever its environment asks for:
// a local process that reached one could script the page and call every
// command.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <set>
#include <sstream>
#include <thread>

#include "gui/webdriver.hpp"

namespace zvn::gui {
namespace {

using namespace std::chrono_literals;

int free_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

// The inodes of the sockets listening on loopback or any address at `port`.
std::set<std::string> listeners_on(int port) {
  std::set<std::string> inodes;
  char wanted_port[8];
  std::snprintf(wanted_port, sizeof wanted_port, ":%04X", port);
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::istringstream lines(read_file(table));
    std::string line;
    std::getline(lines, line);  // the heading
    while (std::getline(lines, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
      fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
      if (state == "0A" && local.size() > 5 && local.compare(local.size() - 5, 5, wanted_port) == 0) {
        inodes.insert(inode);
      }
    }
  }
  return inodes;
}

// True when `pid` or one of its descendants holds one of the sockets.
bool tree_holds(pid_t pid, const std::set<std::string>& inodes) {
  if (inodes.empty()) return false;
  std::error_code ec;
  for (const auto& fd : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
    std::error_code lec;
    const std::string target = std::filesystem::read_symlink(fd.path(), lec).string();
    if (!lec && target.rfind("socket:[", 0) == 0 && inodes.count(target.substr(8, target.size() - 9))) return true;
  }
  for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    std::istringstream children(read_file(task.path() / "children"));
    for (pid_t child; children >> child;) {
      if (tree_holds(child, inodes)) return true;
    }
  }
  return false;
}

// A server of the program's on `port`; another process that has taken the
// port since it was picked does not count.
bool program_serves(pid_t pid, int port) { return tree_holds(pid, listeners_on(port)); }

TEST(Inspector, TheProductServesNoInspectorPortWhenTheEnvironmentAsksForOne) {
  TestHome home;
  const int http_port = free_port();
  const int remote_port = free_port();
  auto environment = home.environment();
  environment["WEBKIT_INSPECTOR_HTTP_SERVER"] = "127.0.0.1:" + std::to_string(http_port);
  environment["WEBKIT_INSPECTOR_SERVER"] = "127.0.0.1:" + std::to_string(remote_port);
  ChildGuard product(spawn_tied(ZVN_PRODUCT_BINARY, {}, environment, home.root() / "product.log"));
  const pid_t pid = product.pid();
  const std::string log = (home.root() / "product.log").string();

  auto window = wait_x11_window(pid, "Zorvane", 30s);
  EXPECT_TRUE(window) << read_file(log);
  // The servers start with the web context, before the window maps; give a
  // slow machine a moment more.
  std::this_thread::sleep_for(1500ms);
  EXPECT_FALSE(program_serves(pid, http_port)) << "inspector over HTTP on " << http_port;
  EXPECT_FALSE(program_serves(pid, remote_port)) << "remote inspector on " << remote_port;
}

}  // namespace
}  // namespace zvn::gui
