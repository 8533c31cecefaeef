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
  // Called by the sender once a report file's event has been answered.
  std::function<void(const std::string& report_file)> report_done;
};

// The sender's loop, until the state is stopped.
void run_sender(std::shared_ptr<ClientState> c);

// Returns the event's ticket, or 0 when it was dropped.
std::uint64_t enqueue(ClientState& c, std::string body, std::optional<std::string> report_file = {});

// A fatal event goes next, past the limit: the process ends right after it.
// Returns the count of completed sends that includes it, or 0 when stopped.
std::uint64_t enqueue_next(ClientState& c, std::string body);

// Until the send with the ticket is done or the deadline passes.
void wait_for(ClientState& c, std::uint64_t ticket, Clock::time_point deadline);

// Waits as wait_for, then stops the sender: it starts no further send.
// Returns whether a send is still under way.
bool flush_and_stop(ClientState& c, std::uint64_t ticket, Clock::time_point deadline);

}  // namespace zvn::crash
