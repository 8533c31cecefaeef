#include "platform/crash_sender.hpp"

#include <algorithm>
#include <filesystem>

#include "platform/http.hpp"

namespace zvn::crash {
namespace {

namespace fs = std::filesystem;

constexpr std::chrono::milliseconds SEND_TIMEOUT{5000};
constexpr std::size_t MAX_QUEUED_EVENTS = 100;

enum class Delivery { accepted, rejected, failed };
Delivery deliver(HttpClient& http, const std::string& url, const std::string& body,
                 std::chrono::milliseconds timeout) {
  // Only the status counts: the answer's body is not kept.
  auto response = http.post(url, body, "application/json", HttpRequestOptions{timeout, false, BodyUse::discard});
  if (!response) return Delivery::failed;
  long status = response->status;
  if (status >= 200 && status <= 299) return Delivery::accepted;
  if (status >= 400 && status <= 499 && status != 408 && status != 429) return Delivery::rejected;
  return Delivery::failed;
}
}  // namespace

void run_sender(std::shared_ptr<ClientState> c) {
  HttpClient http;
  std::unique_lock lock(c->mutex);
  for (;;) {
    c->cv.wait(lock, [&] { return c->stop || !c->queue.empty(); });
    if (c->stop) break;
    QueuedEvent event = std::move(c->queue.front());
    c->queue.pop_front();
    c->in_flight = true;
    auto timeout = SEND_TIMEOUT;
    if (c->deadline) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*c->deadline - Clock::now());
      timeout = std::clamp(left, std::chrono::milliseconds(1), SEND_TIMEOUT);
    }
    lock.unlock();
    Delivery delivery = deliver(http, c->options.endpoint, event.body, timeout);
    if (event.report_file) {
      std::error_code ec;
      if (delivery != Delivery::failed) fs::remove(*event.report_file, ec);
      if (c->report_done) c->report_done(*event.report_file);
    }
    lock.lock();
    c->in_flight = false;
    ++c->completed;
    c->cv.notify_all();
  }
}

std::uint64_t enqueue(ClientState& c, std::string body, std::optional<std::string> report_file) {
  std::lock_guard lock(c.mutex);
  if (c.stop || c.queue.size() >= MAX_QUEUED_EVENTS) return 0;
  c.queue.push_back({std::move(body), std::move(report_file)});
  c.cv.notify_all();
  return ++c.enqueued;
}

std::uint64_t enqueue_next(ClientState& c, std::string body) {
  std::lock_guard lock(c.mutex);
  if (c.stop) return 0;
  c.queue.push_front({std::move(body), std::nullopt});
  ++c.enqueued;
  c.cv.notify_all();
  return c.completed + (c.in_flight ? 2 : 1);
}

void wait_for(ClientState& c, std::uint64_t ticket, Clock::time_point deadline) {
  std::unique_lock lock(c.mutex);
  c.deadline = deadline;
  c.cv.wait_until(lock, deadline, [&] { return c.completed >= ticket; });
  c.deadline.reset();
}

}  // namespace zvn::crash
