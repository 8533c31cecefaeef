// A loopback crash-report service for tests: accepts events at /api/events
// and hands them back parsed.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fakes/http_fake.hpp"
#include "platform/json_read.hpp"

namespace zvn::test {

class FakeCrashService {
 public:
  FakeCrashService() {
    server_.on("POST", "/api/events", [this](const RecordedRequest&) {
      FakeResponse r;
      r.status = status_.load();
      r.body = "{}";
      r.delay = next_delay();
      return r;
    });
  }

  std::string endpoint() const { return server_.base_url() + "/api/events"; }
  FakeHttpServer& server() { return server_; }

  void set_status(int status) { status_ = status; }
  void set_delay(std::chrono::milliseconds delay) { set_delays({delay}); }
  // The answers wait these times in turn; the last one repeats.
  void set_delays(std::vector<std::chrono::milliseconds> delays) {
    std::lock_guard lock(mutex_);
    delays_ = std::move(delays);
    answered_ = 0;
  }

  std::vector<Json> events() const {
    std::vector<Json> out;
    for (const auto& r : server_.requests()) {
      auto body = parse_body(r.body);
      out.push_back(body ? *body : Json(r.body));
    }
    return out;
  }

  // Waits up to `timeout` for `count` requests; returns whether they came.
  bool wait_for(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(15)) const {
    auto until = std::chrono::steady_clock::now() + timeout;
    while (server_.request_count() < count) {
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }

 private:
  std::chrono::milliseconds next_delay() {
    std::lock_guard lock(mutex_);
    if (delays_.empty()) return {};
    return delays_[std::min(answered_++, delays_.size() - 1)];
  }

  // Before the server, which its handler threads outlive otherwise.
  std::atomic<int> status_{200};
  std::mutex mutex_;
  std::vector<std::chrono::milliseconds> delays_;
  std::size_t answered_ = 0;
  FakeHttpServer server_;
};

}  // namespace zvn::test
