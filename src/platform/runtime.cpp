#include "platform/runtime.hpp"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/fatal.hpp"

namespace zvn {
namespace {

// Past this many workers, tasks wait their turn.
constexpr unsigned MAX_WORKERS = 256;
constexpr auto SPARE_WORKER_IDLE = std::chrono::seconds(30);

class ThreadPool {
 public:
  explicit ThreadPool(unsigned lasting) : lasting_(lasting) {}

  void push(std::function<void()> task) {
    {
      std::lock_guard lock(mutex_);
      queue_.push_back(std::move(task));
      // Every waiting worker takes one queued task; the rest need new ones.
      if (queue_.size() > idle_ && workers_ < MAX_WORKERS) {
        bool spare = workers_ >= lasting_;
        ++workers_;
        try {
          std::thread([this, spare] { work(spare); }).detach();
        } catch (const std::system_error& e) {
          --workers_;
          if (workers_ == 0) fatal(std::string("unable to start a worker thread: ") + e.what());
        }
      }
    }
    ready_.notify_one();
  }

 private:
  void work(bool spare) {
    std::unique_lock lock(mutex_);
    for (;;) {
      ++idle_;
      auto has_work = [this] { return !queue_.empty(); };
      if (spare) {
        if (!ready_.wait_for(lock, SPARE_WORKER_IDLE, has_work)) {
          --idle_;
          --workers_;
          return;
        }
      } else {
        ready_.wait(lock, has_work);
      }
      --idle_;
      std::function<void()> task = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      task();
      task = nullptr;  // what it holds is released outside the lock
      lock.lock();
    }
  }

  const unsigned lasting_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> queue_;
  std::size_t idle_ = 0;
  unsigned workers_ = 0;
};

ThreadPool& pool() {
  // Never destroyed: tasks still running when the process ends end with it.
  static ThreadPool* instance = new ThreadPool(std::max(1u, std::thread::hardware_concurrency()));
  return *instance;
}

}  // namespace

void spawn_task(std::function<void()> task) { pool().push(std::move(task)); }

}  // namespace zvn
