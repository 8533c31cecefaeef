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

SenderStep next_step(ClientState& c, Clock::time_point now) {
  SenderStep step;
  if (c.stop) {
    step.action = SenderStep::Action::stop;
    return step;
  }
  // Once a flush bound has passed, nothing new starts: its waiter has given
  // up on the queue.
  if (c.queue.empty() || (c.deadline && now >= *c.deadline)) return step;
  step.action = SenderStep::Action::send;
  step.event = std::move(c.queue.front());
  c.queue.pop_front();
  c.in_flight = true;
  step.timeout = SEND_TIMEOUT;
  if (c.deadline) {
    // Rounded up, so that a request cut short by the bound ends at it, not
    // just before it with time for another.
    auto left = std::chrono::ceil<std::chrono::milliseconds>(*c.deadline - now);
    step.timeout = std::clamp(left, std::chrono::milliseconds(1), SEND_TIMEOUT);
  }
  return step;
}

void run_sender(std::shared_ptr<ClientState> c) {
  HttpClient http;
  std::unique_lock lock(c->mutex);
  for (;;) {
    SenderStep step = next_step(*c, Clock::now());
    if (step.action == SenderStep::Action::stop) break;
    if (step.action == SenderStep::Action::wait) {
      c->cv.wait(lock);
      continue;
    }
    lock.unlock();
    Delivery delivery = deliver(http, c->options.endpoint, step.event.body, step.timeout);
    if (step.event.report_file) {
      std::error_code ec;
      if (delivery != Delivery::failed) fs::remove(*step.event.report_file, ec);
      if (c->report_done) c->report_done(*step.event.report_file);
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

namespace {
// With the state locked: until the send with the ticket is done or the
// deadline passes.
void wait_locked(ClientState& c, std::unique_lock<std::mutex>& lock, std::uint64_t ticket,
                 Clock::time_point deadline) {
  c.deadline = deadline;
  c.cv.wait_until(lock, deadline, [&] { return c.completed >= ticket; });
  c.deadline.reset();
}

void let_go(ClientState& c, std::unique_lock<std::mutex>& lock) {
  lock.unlock();
  if (c.waiter_unlocked) c.waiter_unlocked();
}
}  // namespace

void wait_for(ClientState& c, std::uint64_t ticket, Clock::time_point deadline) {
  std::unique_lock lock(c.mutex);
  wait_locked(c, lock, ticket, deadline);
  // The sender may go on with what it held back at the deadline.
  c.cv.notify_all();
  let_go(c, lock);
}

StopOutcome flush_and_stop(ClientState& c, Clock::time_point deadline) {
  std::unique_lock lock(c.mutex);
  wait_locked(c, lock, c.enqueued, deadline);
  // In the same hold of the lock as the end of the wait, so that the sender
  // cannot take up another event in between.
  c.stop = true;
  StopOutcome outcome;
  outcome.busy = c.in_flight;
  for (auto& event : c.queue) {
    if (event.report_file) outcome.unsent_reports.push_back(std::move(*event.report_file));
  }
  c.queue.clear();
  c.cv.notify_all();
  let_go(c, lock);
  return outcome;
}

}  // namespace zvn::crash
