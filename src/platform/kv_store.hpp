// The key-value store engine behind the settings and the shell's store
// plugin: one JSON object per file, kept in memory for the life of the
// process and shared by every caller that opens the same file.
//
// Writing: every change (set, a remove that removed, a clear of a non-empty
// store) schedules a write SAVE_DELAY after the last change; save() writes
// at once and cancels the pending write; save_all_stores() writes every
// store with unsaved changes at exit. A write replaces the file atomically
// (temporary file in the same folder, fsync, rename) with mode 0600, and
// creates the missing folders (mode 0700).
//
// Every member is thread-safe.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/json_read.hpp"

namespace zvn {

class KvStore;
Result<std::shared_ptr<KvStore>> open_store(const std::optional<std::string>& data_folder, std::string_view name);

inline constexpr std::chrono::milliseconds SAVE_DELAY{100};

class KvStore : public std::enable_shared_from_this<KvStore> {
 public:
  // Use open_store; stores are built by the registry only.
  explicit KvStore(std::string path);
  KvStore(const KvStore&) = delete;
  KvStore& operator=(const KvStore&) = delete;

  const std::string& path() const { return path_; }

  // A copy of the key's value, or none when absent.
  std::optional<Json> get(std::string_view key) const;
  void set(const std::string& key, Json value);
  bool has(std::string_view key) const;
  // The plugin's "delete": true when the key was there.
  bool remove(std::string_view key);
  void clear();
  std::vector<std::string> keys() const;
  std::vector<Json> values() const;
  std::vector<std::pair<std::string, Json>> entries() const;
  std::size_t length() const;

  // The plugin's "load" and "reload": re-reads the file and replaces the
  // memory with it. A missing file, one that cannot be read or one that does
  // not hold a JSON object fails with its error text and leaves the memory
  // as it was.
  Status reload();

  // Writes the whole store now (cancels a pending delayed write); fails with
  // the operating system's error text. A regular file that existed but did
  // not read is first kept aside as "<name>.bak" (or .bak.1, .bak.2, ...); a
  // folder or any other non-regular file at the path is left as it is and
  // the write fails.
  Status save();

  // True when memory holds changes that no write has put into the file.
  bool has_unsaved_changes() const;

 private:
  friend Result<std::shared_ptr<KvStore>> open_store(const std::optional<std::string>& data_folder, std::string_view name);
  void load_initial();
  void changed_locked();
  void schedule();

  const std::string path_;
  mutable std::mutex mutex_;  // data_ and the generations
  std::mutex write_mutex_;    // one write of the file at a time, in order
  Json data_ = Json::object();
  std::uint64_t generation_ = 0;        // bumped by every change
  std::uint64_t saved_generation_ = 0;  // the generation last in the file
  bool set_aside_ = false;  // a regular file that did not read: keep it before the first write
};

// The file of the store `name` in the application's data folder, in the
// lexically normal form that path() of its store has; fails when there is
// no data folder (none when it cannot be determined; an absolute name
// stands alone, but still needs the data folder).
Result<std::string> store_path(const std::optional<std::string>& data_folder, std::string_view name);

// The store already open for that file, or a new one loaded from it (a
// missing file, one that cannot be read, or one not holding a JSON object
// gives an empty store). Fails only as store_path does.
Result<std::shared_ptr<KvStore>> open_store(const std::optional<std::string>& data_folder, std::string_view name);

// Writes every open store that has unsaved changes (at process exit);
// failures are ignored.
void save_all_stores();

// Drops the store of that file from the registry without writing it (its
// pending write is cancelled); the next open loads the file again. Holders
// of the old store keep a working, detached copy.
void close_store(const std::string& path);

}  // namespace zvn
