/*
 * Tests the platform file helpers inside a fresh TempDir. read_regular_file is checked for bounded
 * reads and each failure kind, and UniqueFd for single ownership. write_atomically is checked for
 * file modes, folder creation, guarded claims and replacements, and temporary-name limits.
 * keep_aside, rename_no_replace and rename_by_reservation are checked for backups and for renames
 * that refuse taken names. mode_of and names_in read permission bits and a sorted listing, so
 * tests can confirm modes and that no temporary file is left behind.
 */
#include "platform/file_io.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <vector>
#include <functional>
#include <string>

#include "test_support.hpp"

namespace zvn {
namespace {

namespace fs = std::filesystem;

// Every case reuses the path `at`, which is cleared first so no case sees an earlier one's file.
// The bound is inclusive: 5 bytes under a bound of 5 are read, while 6 bytes give too_large. Links
// are followed, so a dangling link counts as missing and a link to /dev/zero is refused as not
// regular.
TEST(ReadRegularFile, OnlyRegularFilesWithinTheBound) {
  test::TempDir dir;
  const fs::path at = dir.path() / "file";
  // The explicit length 8 keeps both embedded NULs, which construction from a plain const char*
  // would drop.
  const std::string with_nuls("{}\0tail\0", 8);
  struct Case {
    const char* name;
    std::function<void()> make;
    std::size_t bound;
    // `failure` is checked only when `content` is empty. Successful cases leave it as {}.
    std::optional<std::string> content;  // none: fails with `failure`
    ReadFailure failure;
  } cases[] = {
      {"missing", [] {}, 100, std::nullopt, ReadFailure::missing},
      {"dangling link", [&] { fs::create_symlink("gone", at); }, 100, std::nullopt, ReadFailure::missing},
      {"NULs kept", [&] { dir.write("file", with_nuls); }, 100, with_nuls, {}},
      {"exactly the bound", [&] { dir.write("file", "12345"); }, 5, "12345", {}},
      {"past the bound", [&] { dir.write("file", "123456"); }, 5, std::nullopt, ReadFailure::too_large},
      {"link to a file", [&] {
         dir.write("real", "r");
         fs::create_symlink("real", at);
       }, 100, "r", {}},
      {"folder", [&] { fs::create_directory(at); }, 100, std::nullopt, ReadFailure::not_regular},
      {"FIFO", [&] { ASSERT_EQ(mkfifo(at.c_str(), 0600), 0); }, 100, std::nullopt, ReadFailure::not_regular},
      {"link to /dev/zero", [&] { fs::create_symlink("/dev/zero", at); }, 100, std::nullopt,
       ReadFailure::not_regular},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(at);
    c.make();
    auto read = read_regular_file(at.string(), c.bound);
    // A success-versus-failure mismatch stops the whole test, because the content or error
    // compared next would not exist.
    ASSERT_EQ(read.has_value(), c.content.has_value());
    if (c.content) {
      EXPECT_EQ(*read, *c.content);
    } else {
      EXPECT_EQ(read.error().kind, c.failure) << read.error().text;
    }
  }
  // A path with an embedded NUL cannot name a real file and is reported as missing.
  auto nul = read_regular_file(std::string("a\0b", 3));
  ASSERT_FALSE(nul);
  EXPECT_EQ(nul.error().kind, ReadFailure::missing);
}

// A moved-from UniqueFd tests false and no longer owns the descriptor. A second close() returns 0
// without doing anything.
TEST(UniqueFd, ClosesOnceAndMoves) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  {
    UniqueFd reader(fds[0]);
    UniqueFd moved = std::move(reader);
    EXPECT_FALSE(reader);
    EXPECT_EQ(moved.get(), fds[0]);
    UniqueFd writer(fds[1]);
    EXPECT_EQ(writer.close(), 0);
    EXPECT_FALSE(writer);
    EXPECT_EQ(writer.close(), 0);  // already closed: nothing to do
  }
  // F_GETFD returns -1 on a closed descriptor, which shows that both ends were closed by their
  // final owners when the scope ended.
  EXPECT_EQ(fcntl(fds[0], F_GETFD), -1);  // closed by the owner
  EXPECT_EQ(fcntl(fds[1], F_GETFD), -1);
}

// Keeps the permission bits, including setuid, setgid and sticky. A stat failure also yields 0,
// the same as a real 0000 mode.
mode_t mode_of(const std::filesystem::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Sorted because directory_iterator gives no fixed order.
std::vector<std::string> names_in(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// owner_only forces 0600 even over 0644. keep copies the replaced file's mode, even 0000.
// keep_owner_rw adds owner read and write to the old mode, so 0040 becomes 0640. A new file under
// keep gets 0644 with umask 022.
TEST(WriteAtomically, ModeRules) {
  struct Case {
    const char* name;
    FileMode mode;
    std::optional<mode_t> before;  // none: no file yet
    mode_t after;
  } cases[] = {
      {"owner only, new", FileMode::owner_only, std::nullopt, 0600},
      {"owner only, replacing", FileMode::owner_only, 0644, 0600},
      {"keep, new (umask 022)", FileMode::keep, std::nullopt, 0644},
      {"keep, replacing", FileMode::keep, 0640, 0640},
      {"keep, replacing no access", FileMode::keep, 0000, 0000},
      {"keep with owner rw, replacing no access", FileMode::keep_owner_rw, 0000, 0600},
      {"keep with owner rw, replacing group read", FileMode::keep_owner_rw, 0040, 0640},
  };
  // Fixes the umask so the new-file case is predictable, and restores the previous mask after the
  // loop.
  const mode_t old_mask = ::umask(022);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const auto path = dir.path() / "f.json";
    if (c.before) {
      dir.write("f.json", "old");
      ::chmod(path.c_str(), *c.before);
    }
    ASSERT_TRUE(write_atomically(path, "new", WriteOptions{.mode = c.mode, .sync_folder = true}));
    EXPECT_EQ(test::read_file(path), "new");
    EXPECT_EQ(mode_of(path), c.after);
    // Only the target is left, so the temporary file was renamed into place.
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"f.json"});  // no temporary file left
  }
  ::umask(old_mask);
}

// Without make_folders a missing folder fails with errno 2. With make_folders each created folder
// is 0700.
TEST(WriteAtomically, FoldersGuardsAndFailures) {
  test::TempDir dir;
  // Missing folders only when asked for, owner-only.
  const auto deep = dir.path() / "a/b/f";
  auto refused = write_atomically(deep, "x");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "No such file or directory (os error 2)");
  ASSERT_TRUE(write_atomically(deep, "x", WriteOptions{.make_folders = true}));
  EXPECT_EQ(mode_of(dir.path() / "a"), 0700u);
  EXPECT_EQ(mode_of(dir.path() / "a/b"), 0700u);
  // A file on the way is not a folder.
  auto blocked = write_atomically(deep / "g", "x", WriteOptions{.make_folders = true});
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error(), "Not a directory (os error 20)");
  EXPECT_FALSE(write_atomically(std::string("a\0b", 3), "x"));

  // Guarded without a seen file: only a free name is claimed.
  const auto taken = dir.write("taken", "old");
  // A guarded write without `seen` only claims a free name, so an existing "taken" stays "old".
  const WriteOptions claim{.temp_named_after_target = false, .guarded = true};
  EXPECT_FALSE(write_atomically(taken, "new", claim));
  EXPECT_EQ(test::read_file(taken), "old");
  ASSERT_TRUE(write_atomically(dir.path() / "free", "new", claim));
  EXPECT_EQ(test::read_file(dir.path() / "free"), "new");

  // Guarded with a seen file: replaced only while it is still there.
  struct stat st {};
  ASSERT_EQ(::stat(taken.c_str(), &st), 0);
  WriteOptions same = claim;
  // Device and inode identify the exact file seen. The first replace installs a new inode, so the
  // second write with the same SeenFile is refused.
  same.seen = SeenFile{st.st_dev, st.st_ino};
  ASSERT_TRUE(write_atomically(taken, "newer", same));
  EXPECT_EQ(test::read_file(taken), "newer");
  EXPECT_FALSE(write_atomically(taken, "newest", same));  // another file now
  EXPECT_EQ(test::read_file(taken), "newer");

  // A temporary name too long for the file system fails and leaves the file.
  const std::string long_name(250, 'x');
  const auto long_path = dir.write(long_name, "kept");
  EXPECT_FALSE(write_atomically(long_path, "new"));
  EXPECT_EQ(test::read_file(long_path), "kept");
  ASSERT_TRUE(write_atomically(long_path, "new", WriteOptions{.temp_named_after_target = false}));
  EXPECT_EQ(test::read_file(long_path), "new");
  // The listing shows that no temporary file survived any write, whether it failed or succeeded.
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"a", "free", "taken", long_name}));
}

// An existing ".bak" is never overwritten, so the copy goes to the first free name, ".bak.1", with
// the requested 0600 mode.
TEST(KeepAside, OnceUnderTheFirstFreeName) {
  test::TempDir dir;
  const auto file = dir.write("s.json", "broken");
  dir.write("s.json.bak", "older backup");
  ASSERT_TRUE(keep_aside(file, ".bak", 0600));
  EXPECT_EQ(test::read_file(dir.path() / "s.json.bak"), "older backup");
  EXPECT_EQ(test::read_file(dir.path() / "s.json.bak.1"), "broken");
  EXPECT_EQ(test::read_file(file), "broken");  // the file stays until it is replaced
  EXPECT_EQ(mode_of(dir.path() / "s.json.bak.1"), 0600u);
  // Kept already (the same file, or after a replace the same bytes): nothing new.
  ASSERT_TRUE(keep_aside(file, ".bak"));
  ASSERT_TRUE(write_atomically(file, "broken"));
  ASSERT_TRUE(keep_aside(file, ".bak"));
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "s.json.bak.2"));
  // Nothing to keep: missing, a folder.
  ASSERT_TRUE(keep_aside(dir.path() / "missing", ".bak"));
  std::filesystem::create_directory(dir.path() / "folder");
  ASSERT_TRUE(keep_aside(dir.path() / "folder", ".bak"));
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"folder", "s.json", "s.json.bak", "s.json.bak.1"}));
}

// Returns errno values: EEXIST leaves the existing target untouched, 0 means renamed, and ENOENT
// means the source is missing.
TEST(RenameNoReplace, RefusesATakenName) {
  test::TempDir dir;
  auto a = dir.write("a.mkv", "A"), b = dir.write("b.mkv", "B");
  EXPECT_EQ(rename_no_replace(a, b), EEXIST);
  EXPECT_EQ(test::read_file(b), "B");
  EXPECT_EQ(rename_no_replace(a, dir.path() / "c.mkv"), 0);
  EXPECT_EQ(test::read_file(dir.path() / "c.mkv"), "A");
  EXPECT_EQ(rename_no_replace(dir.path() / "missing", dir.path() / "d.mkv"), ENOENT);
}

// Works for files and folders alike. EEXIST leaves both names as they were.
TEST(RenameByReservation, ReservationFallback) {
  test::TempDir dir;
  auto a = dir.write("a.mkv", "A"), b = dir.write("b.mkv", "B");
  std::filesystem::create_directories(dir.path() / "Folder/Inner");

  EXPECT_EQ(rename_by_reservation(a, b), EEXIST);
  EXPECT_EQ(test::read_file(a), "A");
  EXPECT_EQ(test::read_file(b), "B");

  ASSERT_EQ(rename_by_reservation(a, dir.path() / "c.mkv"), 0);
  EXPECT_EQ(test::read_file(dir.path() / "c.mkv"), "A");
  ASSERT_EQ(rename_by_reservation(dir.path() / "Folder", dir.path() / "Moved"), 0);
  EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "Moved/Inner"));

  // A rename the system refuses takes its placeholder away again.
  EXPECT_EQ(rename_by_reservation(dir.path() / "Moved", dir.path() / "Moved/Inner/x"), EINVAL);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "Moved/Inner/x"));
}

}  // namespace
}  // namespace zvn
