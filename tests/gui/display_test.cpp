// The program starts on a display whose server drops a connection or two, as
// Xvfb does with one that arrives while it closes another client's.
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <list>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "gui/webdriver.hpp"

namespace zvn::gui {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The number of the display the tests run on: ":99" or ":99.0" gives 99.
int display_number(const std::string& display) {
  // Takes the text after the last colon, so "host:99" also works. stoi stops at the dot, so
  // ":99.0" gives 99. It throws if there is no colon, and stoi throws if no digits follow.
  auto colon = display.rfind(':');
  if (colon == std::string::npos) throw std::runtime_error("DISPLAY is not set");
  return std::stoi(display.substr(colon + 1));
}

// Returns everything the shell command writes to stdout, read in 512-byte pieces. If popen fails,
// the result is empty.
std::string run_output(const std::string& command) {
  std::string out;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[512];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, got);
    ::pclose(pipe);
  }
  return out;
}

// Display :N of its own, relaying to the real server; the first `drops`
// connections are closed once the client has sent its first bytes.
class DroppingDisplay {
 public:
  // Numbers start at 600 + pid % 300, so test processes running side by side begin at different
  // numbers. A number is skipped when its socket file exists on disk or when bind/listen fails.
  // The search gives up above 2000.
  DroppingDisplay(const fs::path& folder, int drops) : drops_left_(drops) {
    const char* real = std::getenv("DISPLAY");
    // Relays go to the real display's socket file, named by the number in $DISPLAY.
    real_socket_ = "/tmp/.X11-unix/X" + std::to_string(display_number(real ? real : ""));
    for (number_ = 600 + ::getpid() % 300;; ++number_) {
      if (number_ > 2000) throw std::runtime_error("no free display number");
      if (fs::exists("/tmp/.X11-unix/X" + std::to_string(number_))) continue;
      listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      // Abstract, as clients try first; nothing is left on disk.
      const std::string path = "/tmp/.X11-unix/X" + std::to_string(number_);
      // The listener is abstract only. The socket-file check above keeps it from shadowing a real
      // server that has a file.
      sockaddr_un addr = abstract_address(path);
      if (::bind(listener_, reinterpret_cast<sockaddr*>(&addr), address_size(path)) == 0 &&
          ::listen(listener_, 16) == 0) {
        break;
      }
      ::close(listener_);
    }
    // The real display's cookie, filed under this display's number.
    xauthority_ = folder / "Xauthority";
    // `xauth list` prints "host protocol cookie" per line. The first entry whose host ends in ":N"
    // of the real display is copied under this display's name. Without XAUTHORITY no cookie is
    // copied.
    if (const char* file = std::getenv("XAUTHORITY")) {
      std::istringstream entries(run_output("xauth -f '" + std::string(file) + "' list"));
      const std::string suffix = ":" + std::to_string(display_number(real));
      for (std::string host, protocol, cookie; entries >> host >> protocol >> cookie;) {
        if (host.size() >= suffix.size() && host.compare(host.size() - suffix.size(), suffix.size(), suffix) == 0) {
          const std::string add = "xauth -q -f '" + xauthority_.string() + "' add " + name() + " " + protocol + " " + cookie;
          if (std::system(add.c_str()) != 0) throw std::runtime_error("xauth add failed");
          break;
        }
      }
    }
    // The acceptor starts last, once the listener and the cookie file are ready for the program.
    acceptor_ = std::thread([this] { accept_loop(); });
  }

  // The order matters. The stop flag is set, then shutdown wakes the blocked accept4, which fails
  // and sees the flag. Next the relayed sockets are shut down so each relay's poll returns. The
  // relays are joined, and only then are descriptors closed, so no number is reused while a thread
  // still reads it.
  ~DroppingDisplay() {
    stopping_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    acceptor_.join();
    ::close(listener_);
    {
      std::lock_guard<std::mutex> hold(lock_);
      for (int fd : open_) ::shutdown(fd, SHUT_RDWR);
    }
    for (auto& t : relays_) t.join();
    for (int fd : open_) ::close(fd);
  }

  std::string name() const { return ":" + std::to_string(number_); }
  const fs::path& xauthority() const { return xauthority_; }
  int dropped() const { return dropped_; }

 private:
  // An abstract address is a leading NUL byte followed by the name. The copy is capped at the
  // array size minus 2, which leaves room for that byte.
  static sockaddr_un abstract_address(const std::string& path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    addr.sun_path[0] = '\0';
    path.copy(addr.sun_path + 1, sizeof addr.sun_path - 2);
    return addr;
  }
  // Abstract names are counted by length, not by a terminating NUL. So the size is the offset of
  // sun_path, plus 1 for the leading NUL, plus the name's length.
  static socklen_t address_size(const std::string& path) {
    return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + path.size());
  }

  void accept_loop() {
    while (!stopping_) {
      int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) {
        if (stopping_) return;
        continue;
      }
      // A dropped client is held until it sends its first bytes, or for at most 5 s, then closed.
      // The client sees the drop after it has started its handshake. Only these closes count in
      // dropped_.
      if (drops_left_ > 0) {
        --drops_left_;
        pollfd wait{client, POLLIN, 0};
        ::poll(&wait, 1, 5000);
        ::close(client);
        ++dropped_;
        continue;
      }
      int server = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_un addr{};
      addr.sun_family = AF_UNIX;
      // The real server is reached through its socket file, so this address is not abstract.
      real_socket_.copy(addr.sun_path, sizeof addr.sun_path - 1);
      // When the real server refuses, the client is closed too and sees a drop. It is not counted.
      if (::connect(server, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(server);
        ::close(client);
        continue;
      }
      // The lock keeps the destructor's walk over open_ from overlapping these appends.
      std::lock_guard<std::mutex> hold(lock_);
      open_.push_back(client);
      open_.push_back(server);
      relays_.emplace_back([client, server] { relay(client, server); });
    }
  }

  // A single thread copies both directions of one client/server pair. It stops on end of file, a
  // read error or a failed write. Shutting down both sockets then ends the other side too.
  static void relay(int a, int b) {
    char buffer[65536];
    pollfd fds[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
    for (bool open = true; open;) {
      if (::poll(fds, 2, -1) < 0) break;
      // Both sockets can be ready in one poll, so both are served before polling again.
      for (int i = 0; i < 2 && open; ++i) {
        if (!fds[i].revents) continue;
        ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
        if (got <= 0) {
          open = false;
          break;
        }
        // write may take part of the buffer. The loop sends the rest to the other socket (index 1
        // - i).
        for (ssize_t sent = 0; sent < got;) {
          ssize_t n = ::write(fds[1 - i].fd, buffer + sent, static_cast<std::size_t>(got - sent));
          if (n <= 0) {
            open = false;
            break;
          }
          sent += n;
        }
      }
    }
    ::shutdown(a, SHUT_RDWR);
    ::shutdown(b, SHUT_RDWR);
  }

  std::string real_socket_;
  int number_ = 0;
  int listener_ = -1;
  fs::path xauthority_;
  // These three are atomic because the acceptor thread and the test thread both use them.
  std::atomic<int> drops_left_;
  std::atomic<int> dropped_{0};
  std::atomic<bool> stopping_{false};
  std::thread acceptor_;
  std::mutex lock_;
  std::vector<int> open_;
  // Relay threads are joined only in the destructor, after their sockets are shut down.
  std::list<std::thread> relays_;
};

// With 2 drops, the program's first two display connections fail. The test expects its window
// within 30 s anyway, and exactly 2 counted drops.
TEST(Display, TheProgramStartsWhenTheDisplayDropsItsFirstConnections) {
  TestHome home;
  DroppingDisplay display(home.root(), 2);
  auto environment = home.environment();
  environment["DISPLAY"] = display.name();
  environment["XAUTHORITY"] = display.xauthority().string();
  const fs::path log = home.root() / "product.log";
  // The product binary runs here, not the automation build, with the dropping display in its
  // environment.
  ChildGuard product(spawn_tied(ZVN_PRODUCT_BINARY, {}, environment, log));

  auto window = wait_x11_window(product.pid(), "Zorvane", 30s);
  EXPECT_TRUE(window) << read_file(log);
  EXPECT_EQ(display.dropped(), 2);
}

}  // namespace
}  // namespace zvn::gui
