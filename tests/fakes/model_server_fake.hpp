// A loopback stand-in for the model server, and a loopback port on which
// nothing listens.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "fakes/http_fake.hpp"
#include "platform/json_read.hpp"

namespace zvn::test {

// Bound but not listening: connections to it are refused for as long as the
// object lives, and no other process can take the port meanwhile.
class ClosedPort {
 public:
  ClosedPort() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      throw std::runtime_error("cannot reserve a loopback port");
    }
    port_ = ntohs(addr.sin_port);
  }
  ~ClosedPort() { ::close(fd_); }
  ClosedPort(const ClosedPort&) = delete;
  ClosedPort& operator=(const ClosedPort&) = delete;

  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  int fd_ = -1;
  int port_ = 0;
};

inline std::string tags_body(const std::vector<std::string>& names) {
  Json models = Json::array();
  for (const auto& n : names) models.push_back(Json{{"name", n}, {"size", 1}});
  Json body = Json::object();
  body["models"] = models;
  return body.dump();
}

inline std::string generate_body(const std::string& response) {
  Json body = Json::object();
  body["model"] = "m";
  body["response"] = response;
  body["done"] = true;
  return body.dump();
}

// Serves the given model list and answers every generate request with `reply`.
inline void serve_models(FakeHttpServer& server, const std::vector<std::string>& names, const std::string& reply) {
  server.on("GET", "/api/tags", [body = tags_body(names)](const RecordedRequest&) { return FakeResponse{200, body}; });
  server.on("POST", "/api/generate",
            [body = generate_body(reply)](const RecordedRequest&) { return FakeResponse{200, body}; });
}

inline std::vector<RecordedRequest> requests_to(const FakeHttpServer& server, const std::string& path) {
  std::vector<RecordedRequest> out;
  for (auto& r : server.requests()) {
    if (r.path == path) out.push_back(r);
  }
  return out;
}

// A model server whose generate requests wait until they are let go: by
// release(), by any request to /release (the page can send one while the
// program's main thread waits for the model), or after `bound`. Its one model
// answers with `reply`.
class HeldModelServer {
 public:
  HeldModelServer(std::chrono::milliseconds bound, const std::string& reply) : bound_(bound) {
    server_.on("GET", "/api/tags", [body = tags_body({"llama3.2"})](const RecordedRequest&) {
      return FakeResponse{200, body};
    });
    server_.on("POST", "/api/generate", [this, body = generate_body(reply)](const RecordedRequest&) {
      std::unique_lock lock(mutex_);
      ++held_;
      changed_.notify_all();
      if (!changed_.wait_for(lock, bound_, [&] { return open_; })) ++timed_out_;
      return FakeResponse{200, body};
    });
    server_.on("GET", "/release", [this](const RecordedRequest&) {
      release(true);
      return FakeResponse{204, ""};
    });
  }
  ~HeldModelServer() { release(false); }
  HeldModelServer(const HeldModelServer&) = delete;
  HeldModelServer& operator=(const HeldModelServer&) = delete;

  std::string base_url() const { return server_.base_url(); }

  // Generate requests from now on wait again.
  void hold() {
    std::lock_guard lock(mutex_);
    open_ = false;
  }
  void release() { release(false); }

  // Generate requests that reached the fake, those let go only by the bound,
  // and the /release requests.
  int held() const {
    std::lock_guard lock(mutex_);
    return held_;
  }
  int timed_out() const {
    std::lock_guard lock(mutex_);
    return timed_out_;
  }
  int released_by_request() const {
    std::lock_guard lock(mutex_);
    return released_by_request_;
  }

 private:
  void release(bool by_request) {
    {
      std::lock_guard lock(mutex_);
      open_ = true;
      if (by_request) ++released_by_request_;
    }
    changed_.notify_all();
  }

  std::chrono::milliseconds bound_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
  int held_ = 0;
  int timed_out_ = 0;
  int released_by_request_ = 0;
  // Last, so that it stops, and its handlers end, before the rest goes.
  FakeHttpServer server_;
};

}  // namespace zvn::test
