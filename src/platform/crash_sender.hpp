// A client's queue of events and the thread that sends them, one at a time,
// to the endpoint.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/crash_client.hpp"

namespace zvn::crash {

using Clock = std::chrono::steady_clock;

struct QueuedEvent {
  std::string body;
  std::optional<std::string> report_file;
};

struct ClientState {
  ClientOptions options;
  Json contexts;
  Json modules;
  std::string server_name;

  std::mutex mutex;
  std::condition_variable cv;
  std::deque<QueuedEvent> queue;
  std::uint64_t enqueued = 0;
  std::uint64_t completed = 0;
  bool in_flight = false;
  bool stop = false;
  std::optional<Clock::time_point> deadline;  // set while flushing
  std::thread::id sender_id;
  std::thread sender;
  // Called by the sender once a report file's event has been tried.
  std::function<void(const std::string& report_file)> report_done;
  // Runs each time a waiter lets go of the lock, where the sender may look
  // next; tests take the sender's part there.
  std::function<void()> waiter_unlocked;
};

// What the sender does when it looks at the state.
struct SenderStep {
  enum class Action { wait, send, stop };
  Action action = Action::wait;
  QueuedEvent event;                    // with send
  std::chrono::milliseconds timeout{};  // of its request
};

// With the state locked: the sender's next step at `now`. An event to send is
// taken off the queue and the state marked as sending.
SenderStep next_step(ClientState& c, Clock::time_point now);

// The sender's loop, until the state is stopped.
void run_sender(std::shared_ptr<ClientState> c);

// Returns the event's ticket, or 0 when it was dropped.
std::uint64_t enqueue(ClientState& c, std::string body, std::optional<std::string> report_file = {});

// A fatal event goes next, past the limit: the process ends right after it.
// Returns the count of completed sends that includes it, or 0 when stopped.
std::uint64_t enqueue_next(ClientState& c, std::string body);

// Until the send with the ticket is done or the deadline passes.
void wait_for(ClientState& c, std::uint64_t ticket, Clock::time_point deadline);

struct StopOutcome {
  bool busy = false;                        // a send is still under way
  std::vector<std::string> unsent_reports;  // report files of the events dropped
};

// Waits as wait_for for what is queued now, then stops the sender: it starts
// no further send, and the events still queued are dropped.
StopOutcome flush_and_stop(ClientState& c, Clock::time_point deadline);

}  // namespace zvn::crash
