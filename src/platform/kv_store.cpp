#include "platform/kv_store.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <thread>

#include "platform/file_io.hpp"
#include "platform/os_error.hpp"
#include "platform/paths.hpp"

namespace zvn {
namespace {

struct StoreRead {
  Result<Json> value;
  // A regular file that exists but did not read: kept aside before a write.
  bool keep_aside = false;
};

// The file's object; the last of repeated keys counts. Only a regular file
// is read (a FIFO or a device at the path must not stall or flood the open).
StoreRead read_store_file(const std::string& path) {
  auto text = read_regular_file(path);
  if (!text) {
    const ReadFailure kind = text.error().kind;
    return {fail(std::move(text.error().text)), kind == ReadFailure::unreadable || kind == ReadFailure::too_large};
  }
  auto value = parse_argument_body(*text);
  if (!value) return {fail(std::move(value.error())), true};
  if (!value->is_object()) return {fail("the store file does not hold a JSON object"), true};
  return {std::move(*value), false};
}

// A folder, FIFO, device or socket at the path (links followed) is never
// replaced: nothing is kept aside and the write fails.
Status check_replaceable(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode)) return {};
  if (S_ISDIR(st.st_mode)) return fail(os_error_text(EISDIR));
  return fail("not a regular file: " + path);
}

// One thread that runs the delayed writes. It lives as long as the process.
class SaveTimer {
 public:
  void schedule(std::shared_ptr<KvStore> store) {
    std::lock_guard lock(mutex_);
    KvStore* key = store.get();
    due_[key] = Entry{std::chrono::steady_clock::now() + SAVE_DELAY, std::move(store)};
    if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
    cv_.notify_all();
  }

  void cancel(const KvStore* store) {
    std::lock_guard lock(mutex_);
    due_.erase(store);
  }

 private:
  struct Entry {
    std::chrono::steady_clock::time_point at;
    std::shared_ptr<KvStore> store;
  };

  [[noreturn]] void run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      if (due_.empty()) {
        cv_.wait(lock);
        continue;
      }
      auto next = due_.begin()->second.at;
      for (const auto& [key, entry] : due_) next = std::min(next, entry.at);
      auto now = std::chrono::steady_clock::now();
      if (now < next) {
        cv_.wait_until(lock, next);
        continue;
      }
      std::vector<std::shared_ptr<KvStore>> ready;
      for (auto it = due_.begin(); it != due_.end();) {
        if (it->second.at <= now) {
          ready.push_back(std::move(it->second.store));
          it = due_.erase(it);
        } else {
          ++it;
        }
      }
      lock.unlock();
      // A failed delayed write leaves the changes unsaved for the next write.
      for (auto& store : ready) (void)store->save();
      ready.clear();
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable cv_;
  std::map<const KvStore*, Entry> due_;
  std::thread thread_;
};

struct Registry {
  std::mutex mutex;
  std::map<std::string, std::shared_ptr<KvStore>> stores;
  SaveTimer timer;
};

// Never destroyed: workers and the timer thread may still use stores while
// the process exits.
Registry& registry() {
  static Registry* instance = new Registry;
  return *instance;
}

// One spelling per file, so that "a//b" and "a/./b" share a store.
std::string registry_key(const std::string& path) {
  return std::filesystem::path(path).lexically_normal().string();
}

}  // namespace

KvStore::KvStore(std::string path) : path_(std::move(path)) {}

std::optional<Json> KvStore::get(std::string_view key) const {
  std::lock_guard lock(mutex_);
  auto it = data_.find(std::string(key));
  if (it == data_.end()) return std::nullopt;
  return *it;
}

void KvStore::set(const std::string& key, Json value) {
  {
    std::lock_guard lock(mutex_);
    data_[key] = std::move(value);
    changed_locked();
  }
  schedule();
}

bool KvStore::has(std::string_view key) const {
  std::lock_guard lock(mutex_);
  return data_.contains(std::string(key));
}

bool KvStore::remove(std::string_view key) {
  {
    std::lock_guard lock(mutex_);
    if (data_.erase(std::string(key)) == 0) return false;
    changed_locked();
  }
  schedule();
  return true;
}

void KvStore::clear() {
  {
    std::lock_guard lock(mutex_);
    if (data_.empty()) return;
    data_ = Json::object();
    changed_locked();
  }
  schedule();
}

std::vector<std::string> KvStore::keys() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  out.reserve(data_.size());
  for (const auto& [key, value] : data_.items()) out.push_back(key);
  return out;
}

std::vector<Json> KvStore::values() const {
  std::lock_guard lock(mutex_);
  std::vector<Json> out;
  out.reserve(data_.size());
  for (const auto& [key, value] : data_.items()) out.push_back(value);
  return out;
}

std::vector<std::pair<std::string, Json>> KvStore::entries() const {
  std::lock_guard lock(mutex_);
  std::vector<std::pair<std::string, Json>> out;
  out.reserve(data_.size());
  for (const auto& [key, value] : data_.items()) out.emplace_back(key, value);
  return out;
}

std::size_t KvStore::length() const {
  std::lock_guard lock(mutex_);
  return data_.size();
}

Status KvStore::reload() {
  std::lock_guard write_lock(write_mutex_);
  auto loaded = std::move(read_store_file(path_).value);
  if (!loaded) return fail(std::move(loaded.error()));
  // Cancelled before the swap: a change made after it schedules anew.
  registry().timer.cancel(this);
  std::lock_guard lock(mutex_);
  data_ = std::move(*loaded);
  saved_generation_ = ++generation_;
  set_aside_ = false;
  return {};
}

Status KvStore::save() {
  // Cancelled before the snapshot, so a change after the snapshot keeps its
  // own delayed write.
  registry().timer.cancel(this);
  std::lock_guard write_lock(write_mutex_);
  std::string text;
  std::uint64_t generation = 0;
  {
    std::lock_guard lock(mutex_);
    try {
      text = data_.dump(2);
    } catch (const Json::exception& e) {
      return fail(e.what());
    }
    generation = generation_;
  }
  if (contains_nul(path_)) return fail(std::string(NUL_BYTE_TEXT));
  if (auto replaceable = check_replaceable(path_); !replaceable) return replaceable;
  // A file that did not read is kept aside once; it may hold the key as well.
  if (set_aside_) {
    if (auto kept = keep_aside(path_, ".bak", S_IRUSR | S_IWUSR); !kept) return fail(std::move(kept.error()));
    set_aside_ = false;
  }
  const WriteOptions options{.mode = FileMode::owner_only, .make_folders = true, .sync_folder = true};
  if (auto written = write_atomically(path_, text, options); !written) return fail(std::move(written.error()));
  std::lock_guard lock(mutex_);
  saved_generation_ = std::max(saved_generation_, generation);
  return {};
}

bool KvStore::has_unsaved_changes() const {
  std::lock_guard lock(mutex_);
  return generation_ != saved_generation_;
}

void KvStore::load_initial() {
  StoreRead loaded = read_store_file(path_);
  std::lock_guard lock(mutex_);
  data_ = loaded.value ? std::move(*loaded.value) : Json::object();
  set_aside_ = loaded.keep_aside;
}

void KvStore::changed_locked() { ++generation_; }

void KvStore::schedule() { registry().timer.schedule(shared_from_this()); }

Result<std::string> store_path(const std::optional<std::string>& data_folder, std::string_view name) {
  if (!data_folder) return fail("cannot determine the application's data folder");
  return registry_key(join_path(*data_folder, name));
}

Result<std::shared_ptr<KvStore>> open_store(const std::optional<std::string>& data_folder, std::string_view name) {
  auto path = store_path(data_folder, name);
  if (!path) return fail(std::move(path.error()));
  auto& reg = registry();
  std::lock_guard lock(reg.mutex);
  if (auto it = reg.stores.find(*path); it != reg.stores.end()) return it->second;
  auto store = std::make_shared<KvStore>(*path);
  store->load_initial();
  reg.stores.emplace(*path, store);
  return store;
}

void save_all_stores() {
  std::vector<std::shared_ptr<KvStore>> open;
  {
    auto& reg = registry();
    std::lock_guard lock(reg.mutex);
    for (const auto& [path, store] : reg.stores) open.push_back(store);
  }
  for (auto& store : open) {
    if (store->has_unsaved_changes()) (void)store->save();
  }
}

void close_store(const std::string& path) {
  auto& reg = registry();
  std::shared_ptr<KvStore> store;
  {
    std::lock_guard lock(reg.mutex);
    auto it = reg.stores.find(registry_key(path));
    if (it == reg.stores.end()) return;
    store = std::move(it->second);
    reg.stores.erase(it);
  }
  reg.timer.cancel(store.get());
}

}  // namespace zvn
