#include "platform/runtime.hpp"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace zvn {
namespace {

class ThreadPool {
 public:
  explicit ThreadPool(unsigned workers) {
    for (unsigned i = 0; i < workers; ++i) {
      std::thread([this] { work(); }).detach();
    }
  }

  void push(std::function<void()> task) {
    {
      std::lock_guard lock(mutex_);
      queue_.push_back(std::move(task));
    }
    ready_.notify_one();
  }

 private:
  void work() {
    for (;;) {
      std::function<void()> task;
      {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [this] { return !queue_.empty(); });
        task = std::move(queue_.front());
        queue_.pop_front();
      }
      task();
    }
  }

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> queue_;
};

ThreadPool& pool() {
  // Never destroyed: tasks still running when the process ends end with it.
  static ThreadPool* instance = new ThreadPool(std::max(1u, std::thread::hardware_concurrency()));
  return *instance;
}

}  // namespace

void spawn_task(std::function<void()> task) { pool().push(std::move(task)); }

}  // namespace zvn
