/*
 * Tests the shared JSON key-value store. Opening reads a file into memory and treats anything
 * other than a readable JSON object as empty. Changes are marked unsaved until save, a delayed
 * write or save_all_stores writes them back. The fixture gives each test a fresh temporary data
 * folder and closes the store in TearDown, because open_store hands out one shared instance per
 * path. WriteWatcher runs an inotify thread that timestamps the store's temporary-file creation
 * and its rename onto the name; the delayed-write tests compare those times against SAVE_DELAY.
 * Tests that loop over cases close the store and delete the folder first, so each case reopens
 * from disk.
 */
#include "platform/kv_store.hpp"
#include "platform/file_io.hpp"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <thread>

#include "test_support.hpp"

namespace zvn {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class KvStoreTest : public ::testing::Test {
 protected:
  // Drops the store from the registry so its shared instance does not outlive the fixture's
  // temporary folder.
  void TearDown() override { close_store(path()); }

  // Both helpers dereference the result unchecked, so they rely on app_ having a data folder; the
  // location test without one calls open_store directly.
  std::string path() const { return *store_path(app_.data_folder, "store.json"); }
  std::shared_ptr<KvStore> open() { return *open_store(app_.data_folder, "store.json"); }
  // Puts a file where the store lives, as if written by an earlier run.
  void put_file(const std::string& content) { dir_.write("appdata/store.json", content); }
  // Reads what is on disk rather than what the store holds, so assertions check the bytes a save
  // actually wrote.
  Json file_json() const { return *parse_body(test::read_file(path())); }

  test::TempDir dir_;
  // Declared after dir_ because members initialise in declaration order, and the handle is built
  // from the temporary folder.
  AppHandle app_ = test::test_app(dir_);
};

// Keeps the permission and special bits and drops the file-type bits; for example, a regular file
// with st_mode 0100600 gives 0600.
unsigned mode_of(const std::string& path) {
  struct stat st{};
  ::stat(path.c_str(), &st);
  return st.st_mode & 07777;
}

// Watches the store's folder: a write begins when its temporary file
// "<name>.tmp-..." is made (syncing it to disk can take long on a busy
// machine) and is done when that file is renamed onto the name. inotify
// keeps each event, so a quick write is seen as well as a slow one.
class WriteWatcher {
 public:
  explicit WriteWatcher(const std::string& path) {
    const std::filesystem::path file(path);
    name_ = file.filename().string();
    // Only names that start with the file name followed by TEMP_NAME_MARK count as write starts,
    // so unrelated files in the folder are ignored.
    temp_prefix_ = name_ + std::string(TEMP_NAME_MARK);
    // The store makes a missing folder itself; it must be there to watch.
    std::filesystem::create_directories(file.parent_path());
    // Non-blocking, so the read after poll never stalls the loop. When the watch cannot be set up,
    // no thread starts, nothing is recorded and wait_for_write times out.
    fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    // IN_CREATE reports the temporary file being made; IN_MOVED_TO reports the rename onto the
    // store's name.
    if (fd_ < 0 || ::inotify_add_watch(fd_, file.parent_path().c_str(), IN_CREATE | IN_MOVED_TO) < 0) {
      ADD_FAILURE() << "cannot watch " << file.parent_path() << ": " << std::strerror(errno);
      return;
    }
    thread_ = std::thread([this] { watch(); });
  }
  ~WriteWatcher() {
    // Joins the thread before the descriptor is closed, so watch never reads a closed descriptor.
    stop();
    if (fd_ >= 0) ::close(fd_);
  }
  // Waits up to `timeout` for the first write.
  bool wait_for_write(std::chrono::milliseconds timeout) {
    // Looks at the list before checking the deadline, so a write already recorded is reported even
    // with a zero timeout.
    const auto until = Clock::now() + timeout;
    for (;;) {
      {
        std::lock_guard lock(mutex_);
        if (!writes_.empty()) return true;
      }
      if (Clock::now() > until) return false;
      std::this_thread::sleep_for(1ms);
    }
  }
  // When each write was done (its file in place).
  std::vector<Clock::time_point> stop() {
    // The loop sees the flag within one 10 ms poll timeout. When stop is called again, as the
    // destructor does, the join is skipped because the thread is no longer joinable.
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    std::lock_guard lock(mutex_);
    return writes_;
  }
  // When each write began (its temporary file made).
  std::vector<Clock::time_point> starts() {
    std::lock_guard lock(mutex_);
    return starts_;
  }

 private:
  void watch() {
    // Aligned for inotify_event so each record cast below is correctly aligned; one read can
    // return several events.
    alignas(inotify_event) char buffer[4096];
    while (!stop_) {
      pollfd pfd{.fd = fd_, .events = POLLIN, .revents = 0};
      // Timeouts and poll errors just go round the loop again, which lets it notice stop_.
      if (::poll(&pfd, 1, 10) <= 0) continue;
      const ssize_t n = ::read(fd_, buffer, sizeof buffer);
      // One timestamp per read, so events delivered together share a time.
      const auto now = Clock::now();
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        // Each record is the fixed header plus len bytes of padded name, so the offset advances by
        // both.
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        // len is zero for events without a name, and those match neither check.
        const std::string_view name = event->len ? std::string_view(event->name) : std::string_view();
        std::lock_guard lock(mutex_);
        if ((event->mask & IN_CREATE) && name.starts_with(temp_prefix_)) starts_.push_back(now);
        if ((event->mask & IN_MOVED_TO) && name == name_) writes_.push_back(now);
      }
    }
  }

  std::string name_, temp_prefix_;
  int fd_ = -1;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::vector<Clock::time_point> writes_, starts_;
  std::thread thread_;
};

// Waits up to `timeout` for the store's changes to be saved.
bool saved_within(const KvStore& store, std::chrono::milliseconds timeout) {
  const auto until = Clock::now() + timeout;
  // Returns true at once when nothing is pending; otherwise it polls every millisecond until the
  // deadline.
  while (store.has_unsaved_changes()) {
    if (Clock::now() > until) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

Json contents(const KvStore& store) {
  // Rebuilds the entries as an object so the whole store can be compared with a parsed
  // expectation.
  Json out = Json::object();
  for (auto& [key, value] : store.entries()) out[key] = value;
  return out;
}

TEST_F(KvStoreTest, OpeningLoadsObjectsAndTreatsEverythingElseAsEmpty) {
  struct Case {
    const char* name;
    std::optional<std::string> file;  // none: no file
    const char* contents;
  } cases[] = {
      {"missing file", std::nullopt, "{}"},
      {"object", R"({"a":1,"b":{"c":[true]}})", R"({"a":1,"b":{"c":[true]}})"},
      {"repeated key, last counts", R"({"a":1,"a":2})", R"({"a":2})"},
      {"not JSON", "{\"a\":", "{}"},
      {"array", "[1,2]", "{}"},
      {"byte-order mark", "\xEF\xBB\xBF{\"a\":1}", "{}"},
      {"empty file", "", "{}"},
      {"NUL byte after the object", std::string("{\"a\":1}\0{\"b\":2}", 15), "{}"},
      {"NUL byte after white space", std::string("{\"a\":1} \0", 9), "{}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case drops the shared instance and the folder, so the open really reads the case's
    // file.
    close_store(path());
    std::filesystem::remove_all(dir_.path() / "appdata");
    if (c.file) put_file(*c.file);
    auto store = open_store(app_.data_folder, "store.json");
    ASSERT_TRUE(store);
    EXPECT_EQ(contents(**store), Json::parse(c.contents));
    // Loading is never a change, even when the file was rejected.
    EXPECT_FALSE((*store)->has_unsaved_changes());
  }

  close_store(path());
  std::filesystem::remove_all(dir_.path() / "appdata");
  // A folder at the file's path cannot be read as a file; opening still succeeds, with no entries.
  std::filesystem::create_directories(dir_.path() / "appdata/store.json");  // a folder: unreadable
  EXPECT_EQ(open()->length(), 0u);
}

TEST_F(KvStoreTest, OneSharedCopyPerFile) {
  auto a = open();
  // "./store.json" names the same file, so the registry returns the same instance, and path()
  // gives the fixture's form of the path.
  auto b = *open_store(app_.data_folder, "./store.json");
  EXPECT_EQ(a.get(), b.get());
  EXPECT_EQ(b->path(), path());
  a->set("k", Json::array({1, 2}));
  // get returns an optional holding a copy of the value.
  auto copy = b->get("k");
  ASSERT_TRUE(copy);
  copy->push_back(3);  // a copy: the store is not changed through it
  EXPECT_EQ(*a->get("k"), Json::array({1, 2}));
  EXPECT_FALSE(a->get("absent"));
}

TEST(KvStoreLocation, OpeningFailsOnlyWithoutDataFolder) {
  AppHandle app;
  // A default AppHandle has no data folder, which is the case where open_store returns an error
  // instead of a store.
  auto store = open_store(app.data_folder, "store.json");
  ASSERT_FALSE(store);
  EXPECT_FALSE(store.error().empty());
}

TEST_F(KvStoreTest, PluginOperations) {
  put_file(R"({"b":2,"a":1})");
  auto store = open();
  EXPECT_TRUE(store->has("a"));
  store->set("c", "three");
  // The file listed "b" before "a", yet keys come back as a, b, c, so iteration follows key order,
  // not file order; values follow the same order.
  EXPECT_EQ(store->keys(), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(store->values(), (std::vector<Json>{1, 2, "three"}));
  EXPECT_EQ(store->entries().back(), (std::pair<std::string, Json>{"c", "three"}));
  EXPECT_EQ(store->length(), 3u);
  // remove reports whether the key was present.
  EXPECT_TRUE(store->remove("a"));
  EXPECT_FALSE(store->remove("a"));
  EXPECT_FALSE(store->has("a"));
  store->clear();
  EXPECT_EQ(store->length(), 0u);
  store->set("d", 4);
  store->clear();
  EXPECT_EQ(store->length(), 0u);
  // Clearing counts as a change, so the save writes an empty object instead of leaving the old
  // file.
  ASSERT_TRUE(store->save());
  EXPECT_EQ(file_json(), Json::object());
}

TEST_F(KvStoreTest, ReloadReplacesMemoryAndKeepsItWhenTheFileIsBad) {
  auto store = open();
  store->set("mine", 1);
  put_file(R"({"theirs":2})");
  // reload replaces memory with the file's contents and clears the unsaved state, dropping "mine".
  ASSERT_TRUE(store->reload());
  EXPECT_EQ(store->keys(), (std::vector<std::string>{"theirs"}));
  EXPECT_FALSE(store->has_unsaved_changes());

  store->set("mine", 3);
  for (const char* bad : {"not json", "[1]"}) {
    SCOPED_TRACE(bad);
    put_file(bad);
    // A bad file makes reload return false and keeps memory as it was, including the unsaved value
    // 3.
    EXPECT_FALSE(store->reload());
    EXPECT_EQ(*store->get("mine"), Json(3));
  }
  std::filesystem::remove(path());
  auto missing = store->reload();
  ASSERT_FALSE(missing);
  // The error carries the OS message followed by its errno as "(os error N)".
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
}

TEST_F(KvStoreTest, SaveReplacesTheFileOwnerOnlyAndKeepsOtherKeys) {
  put_file(R"({"unrelated":{"x":[1,2]},"k":"old"})");
  // The old file is group- and world-readable; the save must still leave 0600, so the mode is not
  // carried over.
  std::filesystem::permissions(path(), std::filesystem::perms(0644));
  auto store = open();
  store->set("k", "new");
  ASSERT_TRUE(store->save());
  EXPECT_EQ(mode_of(path()), 0600u);
  EXPECT_EQ(file_json(), Json::parse(R"({"k":"new","unrelated":{"x":[1,2]}})"));
  // Only the store file is left in the folder, no temporary file.
  std::size_t files = 0;
  // Only one entry in the folder shows the write's temporary file did not remain.
  for (const auto& entry : std::filesystem::directory_iterator(dir_.path() / "appdata")) {
    EXPECT_EQ(entry.path().filename(), "store.json");
    ++files;
  }
  EXPECT_EQ(files, 1u);
}

TEST_F(KvStoreTest, AFileThatDidNotReadIsKeptAsideBeforeTheFirstWrite) {
  dir_.write("appdata/store.json.bak", "older backup");
  // The trailing comma keeps this from parsing, so the store opens empty.
  put_file(R"({"tmdb_api_key":"typed by hand",})");
  auto store = open();
  EXPECT_EQ(store->length(), 0u);
  store->set("k", 1);
  ASSERT_TRUE(store->save());
  EXPECT_EQ(file_json(), Json::parse(R"({"k":1})"));
  EXPECT_EQ(test::read_file(path() + ".bak"), "older backup");
  // ".bak" is already taken, so the unreadable text is kept under ".bak.1" and the old backup is
  // untouched.
  EXPECT_EQ(test::read_file(path() + ".bak.1"), R"({"tmdb_api_key":"typed by hand",})");
  // Only once: the next write replaces the now readable file.
  store->set("k", 2);
  ASSERT_TRUE(store->save());
  EXPECT_FALSE(std::filesystem::exists(path() + ".bak.2"));
}

// A FIFO at the path would block the open forever (with the registry lock
// held), a link to /dev/zero would read until memory runs out.
TEST_F(KvStoreTest, OnlyARegularFileIsReadAndTheReadIsBounded) {
  std::filesystem::create_directories(dir_.path() / "appdata");
  ASSERT_EQ(mkfifo(path().c_str(), 0600), 0);
  // Opening on another thread lets a blocked open be detected by the 5 s wait instead of hanging
  // the test.
  auto opened = std::async(std::launch::async, [this] { return open()->length(); });
  if (opened.wait_for(5s) != std::future_status::ready) {
    // Frees the blocked open so that the test can end.
    int writer = ::open(path().c_str(), O_WRONLY | O_NONBLOCK);
    if (writer >= 0) ::close(writer);
    FAIL() << "opening a store whose file is a FIFO blocked";
  }
  EXPECT_EQ(opened.get(), 0u);

  struct Case {
    const char* name;
    std::function<void()> make;
  } cases[] = {
      {"link to /dev/zero", [this] { std::filesystem::create_symlink("/dev/zero", path()); }},
      {"regular file past the bound",
       [this] {
         put_file("{}");
         // One byte past MAX_OWNED_FILE_SIZE, so the size check alone rejects content that would
         // otherwise parse.
         std::filesystem::resize_file(path(), MAX_OWNED_FILE_SIZE + 1);  // sparse: no space used
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    close_store(path());
    // Removes the previous case's link or file, not the link's target.
    std::filesystem::remove(path());
    c.make();
    EXPECT_EQ(open()->length(), 0u);
  }
}

// Only a regular file that does not read is kept aside; a folder, FIFO or
// device at the path is left exactly as it is and the write fails.
TEST_F(KvStoreTest, ANonRegularFileAtThePathIsLeftAndTheWriteFails) {
  struct Case {
    // Each case checks that the save fails with this exact error, the path keeps its type, no
    // ".bak" appears and the changes stay unsaved. symlink_status looks at the link itself, not at
    // what it points to.
    const char* name;
    std::function<void()> make;
    std::string error;
    std::filesystem::file_type type;
  } cases[] = {
      {"folder holding files",
       [this] {
         dir_.write("appdata/store.json/inside.txt", "kept");
         // This mode is checked again at the end to show a failed save left the folder's
         // permissions alone.
         std::filesystem::permissions(path(), std::filesystem::perms(0755));
       },
       "Is a directory (os error 21)", std::filesystem::file_type::directory},
      {"FIFO",
       [this] {
         std::filesystem::create_directories(dir_.path() / "appdata");
         ASSERT_EQ(mkfifo(path().c_str(), 0600), 0);
       },
       "not a regular file: " + path(), std::filesystem::file_type::fifo},
      {"link to /dev/null",
       [this] {
         std::filesystem::create_directories(dir_.path() / "appdata");
         std::filesystem::create_symlink("/dev/null", path());
       },
       "not a regular file: " + path(), std::filesystem::file_type::symlink},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    close_store(path());
    std::filesystem::remove_all(dir_.path() / "appdata");
    c.make();
    auto store = open();
    store->set("k", 1);
    auto saved = store->save();
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error(), c.error);
    EXPECT_EQ(std::filesystem::symlink_status(path()).type(), c.type);
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(path() + ".bak")));
    EXPECT_TRUE(store->has_unsaved_changes());
  }
  // The last case's link still points at /dev/null, so the failed save did not replace the link.
  EXPECT_EQ(std::filesystem::read_symlink(path()), "/dev/null");
  close_store(path());
  std::filesystem::remove_all(dir_.path() / "appdata");
  dir_.write("appdata/store.json/inside.txt", "kept");
  std::filesystem::permissions(path(), std::filesystem::perms(0755));
  auto store = open();
  store->set("k", 1);
  EXPECT_FALSE(store->save());
  EXPECT_EQ(mode_of(path()), 0755u);
  EXPECT_EQ(test::read_file(path() + "/inside.txt"), "kept");
}

TEST_F(KvStoreTest, WriteCreatesMissingFoldersOwnerOnly) {
  // Two levels above the data folder do not exist yet; the save must create every missing level
  // with 0700.
  app_.data_folder = (dir_.path() / "a/b/appdata").string();
  auto store = open();
  store->set("k", 1);
  ASSERT_TRUE(store->save());
  EXPECT_EQ(mode_of((dir_.path() / "a").string()), 0700u);
  EXPECT_EQ(mode_of((dir_.path() / "a/b/appdata").string()), 0700u);
  EXPECT_EQ(mode_of(path()), 0600u);
}

TEST_F(KvStoreTest, FailedWriteKeepsChangesForTheNextWrite) {
  put_file("{}");
  std::filesystem::remove_all(dir_.path() / "appdata");
  // A regular file where the data folder should be makes the save fail with ENOTDIR.
  dir_.write("appdata", "a regular file where the folder should be");
  auto store = open();
  store->set("k", 1);
  auto saved = store->save();
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(), "Not a directory (os error 20)");
  EXPECT_EQ(*store->get("k"), Json(1));
  EXPECT_TRUE(store->has_unsaved_changes());

  std::filesystem::remove(dir_.path() / "appdata");
  // Once the obstacle is gone, save_all_stores writes the change that the failed save kept
  // pending.
  save_all_stores();
  EXPECT_EQ(file_json(), Json::parse(R"({"k":1})"));
  EXPECT_FALSE(store->has_unsaved_changes());
}

TEST_F(KvStoreTest, DelayedWriteOnceAfterTheLastOfSeveralChanges) {
  // The changes must come less than the delay apart. A run in which the
  // machine held the test back for a whole delay between two of them shows
  // nothing, and is made again on a store of its own.
  for (int attempt = 0; attempt < 5; ++attempt) {
    // A new file name per attempt keeps a write scheduled in an abandoned attempt from being
    // counted by the next watcher.
    const std::string name = "delayed-" + std::to_string(attempt) + ".json";
    const std::string file = *store_path(app_.data_folder, name);
    auto store = *open_store(app_.data_folder, name);
    // Set up before the first set, so the write's temporary file is seen.
    WriteWatcher watcher(file);
    std::vector<Clock::time_point> changes;
    bool apart = false;
    for (int i = 1; i <= 3; ++i) {
      if (i > 1) std::this_thread::sleep_for(30ms);
      auto before = Clock::now();
      store->set("k", i);
      // Measures from the start of the previous set to after this one returns, the widest span the
      // timer could have run; if that reached SAVE_DELAY, an earlier write may already have fired.
      if (i > 1 && Clock::now() - changes.back() >= SAVE_DELAY) apart = true;
      changes.push_back(before);
    }
    if (apart) {
      close_store(file);
      continue;
    }
    ASSERT_TRUE(watcher.wait_for_write(15s));
    EXPECT_TRUE(saved_within(*store, 15s));
    // Nothing more follows.
    std::this_thread::sleep_for(SAVE_DELAY + 200ms);
    auto writes = watcher.stop();
    auto starts = watcher.starts();
    // Times are in ms from the first change; SCOPED_TRACE prints the timeline if an assertion
    // fails.
    auto ms = [&](Clock::time_point t) {
      return std::chrono::duration_cast<std::chrono::milliseconds>(t - changes[0]).count();
    };
    std::string timeline = "changes at";
    for (auto t : changes) timeline += " " + std::to_string(ms(t));
    timeline += " ms, writes begun at";
    for (auto t : starts) timeline += " " + std::to_string(ms(t));
    timeline += ", done at";
    for (auto t : writes) timeline += " " + std::to_string(ms(t));
    SCOPED_TRACE(timeline);
    ASSERT_EQ(writes.size(), 1u);
    ASSERT_EQ(starts.size(), 1u) << "the store's temporary file " << name << TEMP_NAME_MARK << "... was not seen";
    // Three sets 30 ms apart give one write that begins between SAVE_DELAY and SAVE_DELAY + 300 ms
    // after the last set and holds its value.
    EXPECT_GE(starts[0] - changes.back(), SAVE_DELAY);
    EXPECT_LT(starts[0] - changes.back(), SAVE_DELAY + 300ms);
    EXPECT_EQ(*parse_body(test::read_file(file)), Json::parse(R"({"k":3})"));
    close_store(file);
    return;
  }
  FAIL() << "the machine never let three changes through within the delay";
}

TEST_F(KvStoreTest, ExplicitSaveCancelsTheDelayedWrite) {
  auto store = open();
  store->set("k", 1);
  ASSERT_TRUE(store->save());
  // Started after the save, so only a delayed write left over from set could be recorded.
  WriteWatcher watcher(path());
  std::this_thread::sleep_for(SAVE_DELAY + 150ms);
  EXPECT_TRUE(watcher.stop().empty());
}

TEST_F(KvStoreTest, ExitWritesPendingChangesOnly) {
  auto store = open();
  store->set("k", "pending");
  // Writes the pending change at once, before the delay runs out.
  save_all_stores();  // well before the delayed write is due
  EXPECT_EQ(file_json(), Json::parse(R"({"k":"pending"})"));

  // An unchanged store leaves its file alone, even one it could not read.
  close_store(path());
  put_file("not json, but not ours to overwrite");
  // Opens empty from text that does not parse and is not changed, so save_all_stores must leave
  // the file's bytes alone.
  EXPECT_EQ(open()->length(), 0u);
  save_all_stores();
  EXPECT_EQ(test::read_file(path()), "not json, but not ours to overwrite");
}

TEST_F(KvStoreTest, ReadersOnWorkersWhileTheMainThreadSaves) {
  auto store = open();
  store->set("n", 0);
  std::atomic<bool> stop{false};
  std::vector<std::thread> workers;
  for (int w = 0; w < 4; ++w) {
    // Four workers read and set keys while the main thread sets and saves ten times; every read
    // must see an integer.
    workers.emplace_back([&, w] {
      while (!stop) {
        auto v = store->get("n");
        ASSERT_TRUE(v && v->is_number_integer());
        store->set("w" + std::to_string(w), *v);
      }
    });
  }
  for (int i = 1; i <= 10; ++i) {
    store->set("n", i);
    ASSERT_TRUE(store->save());
  }
  stop = true;
  for (auto& t : workers) t.join();
  ASSERT_TRUE(store->save());
  EXPECT_EQ(file_json()["n"], Json(10));
  // After the final save the file holds exactly as many keys as the store.
  EXPECT_EQ(file_json().size(), store->length());
}

}  // namespace
}  // namespace zvn
