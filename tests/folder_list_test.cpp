/*
 * Checks low-level platform pieces against reference behaviour: FolderLister against readdir,
 * TextArena against plain strings and join_path, and HugeVector and prefer_huge_pages against the
 * values written into them. The by_readdir and by_lister helpers turn both listings into the same
 * name-and-type pairs so they can be compared as whole vectors. by_lister also checks that each
 * entry's c_name ends exactly where name does.
 */
#include <gtest/gtest.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform/file_io.hpp"
#include "platform/folder_list.hpp"
#include "platform/huge_pages.hpp"
#include "platform/paths.hpp"
#include "platform/text_arena.hpp"
#include "test_support.hpp"

namespace zvn {
namespace {

namespace fs = std::filesystem;

using Listed = std::vector<std::pair<std::string, unsigned char>>;

// The reference listing is readdir order with "." and ".." dropped. A folder that cannot be opened
// gives an empty list.
Listed by_readdir(const std::string& folder) {
  Listed out;
  DIR* dir = opendir(folder.c_str());
  if (!dir) return out;
  while (const dirent* e = readdir(dir)) {
    std::string name = e->d_name;
    if (name != "." && name != "..") out.emplace_back(name, e->d_type);
  }
  closedir(dir);
  return out;
}

// Opening with O_DIRECTORY makes a non-folder fail here, which returns an empty list. complete
// receives the value list returns.
Listed by_lister(const std::string& folder, bool* complete = nullptr) {
  Listed out;
  UniqueFd fd(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) return out;
  FolderLister lister;
  bool done = lister.list(fd.get(), [&](const FolderEntry& e) {
    // strlen stops at the first NUL, so the two lengths match only when c_name is terminated right
    // after the name.
    EXPECT_EQ(std::strlen(e.c_name), e.name.size());
    out.emplace_back(std::string(e.name), e.type);
  });
  if (complete) *complete = done;
  return out;
}

// Entries of several kinds, and enough long names that the listing takes
// more than one read.
TEST(FolderLister, GivesWhatReaddirGivesInItsOrder) {
  test::TempDir dir;
  const std::string long_tail(180, 'x');
  // The 1800 names of about 190 bytes each add up to over 300 KB of entries.
  for (int i = 0; i < 1800; ++i) dir.write("f" + std::to_string(i) + long_tail + ".mkv");
  dir.write("sub/inner.mkv");
  // A quote, a backslash, a control byte and a non-UTF-8 byte must all come through unchanged.
  dir.write("odd \"\\\x01\xff name");
  fs::create_symlink("f1" + long_tail + ".mkv", dir.path() / "link.avi");
  mkfifo((dir.path() / "pipe.mkv").c_str(), 0600);

  bool complete = false;
  const Listed listed = by_lister(dir.str(), &complete);
  EXPECT_TRUE(complete);
  // The count is the 1800 files plus sub, the odd name, link.avi and pipe.mkv. sub/inner.mkv is
  // not a direct entry, so it is not counted.
  EXPECT_EQ(listed.size(), 1800u + 4u);
  // Names, d_type values and order must all equal readdir's.
  EXPECT_EQ(listed, by_readdir(dir.str()));
}

TEST(FolderLister, EmptyRemovedAndNonFolderDescriptors) {
  test::TempDir dir;
  fs::create_directory(dir.path() / "empty");
  bool complete = false;
  EXPECT_TRUE(by_lister((dir.path() / "empty").string(), &complete).empty());
  EXPECT_TRUE(complete);

  // A folder removed while open has simply ended, as readdir has it.
  fs::create_directory(dir.path() / "gone");
  UniqueFd gone(open((dir.path() / "gone").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(gone);
  fs::remove(dir.path() / "gone");
  FolderLister lister;
  int seen = 0;
  // A removed folder lists nothing and still reports completion.
  EXPECT_TRUE(lister.list(gone.get(), [&](const FolderEntry&) { ++seen; }));
  EXPECT_EQ(seen, 0);

  // A file's descriptor cannot be listed.
  UniqueFd file(open(dir.write("plain.txt", "x").c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(file);
  // A plain file's descriptor makes list return false without calling the callback.
  EXPECT_FALSE(lister.list(file.get(), [&](const FolderEntry&) { ++seen; }));
  EXPECT_EQ(seen, 0);
}

TEST(TextArena, ViewsStayValidAndJoinAsJoinPathJoins) {
  TextArena arena;
  std::vector<std::pair<std::string_view, std::string>> kept;
  // Past one block, and one text larger than a block.
  const std::string big(9u << 20, 'b');
  kept.emplace_back(arena.add(big), big);
  for (int i = 0; i < 200000; ++i) {
    std::string text = "text " + std::to_string(i);
    kept.emplace_back(arena.add(text), text);
  }
  kept.emplace_back(arena.add("a", "b", "c"), "abc");
  for (const auto& [view, text] : kept) {
    ASSERT_EQ(view, text);
    // Each view is followed by a NUL inside the arena, so data() also works as a C string.
    ASSERT_EQ(view.data()[view.size()], '\0');
  }

  // The pairs cover a folder with and without a trailing slash, empty parts, the root, an absolute
  // name and non-UTF-8 bytes. add_joined must match join_path on each.
  const std::pair<const char*, const char*> joins[] = {
      {"/a", "b"}, {"/a/", "b"}, {"", "b"}, {"/", "b"}, {"/a", "/abs"}, {"a\xff", "\xfe"}, {"/a", ""}, {"", ""}};
  for (const auto& [folder, name] : joins) {
    SCOPED_TRACE(std::string(folder) + " + " + name);
    EXPECT_EQ(arena.add_joined(folder, name), join_path(folder, name));
  }
}

TEST(HugePages, HintsAndLargeBlocksKeepContents) {
  HugeVector<int> small;
  HugeVector<std::uint64_t> large;
  for (int i = 0; i < 1000; ++i) small.push_back(i);
  // 3u << 20 eight-byte elements make 24 MiB of growth through push_back.
  for (std::uint64_t i = 0; i < (3u << 20); ++i) large.push_back(i * 7);
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(small[i], i);
  for (std::uint64_t i = 0; i < large.size(); ++i) ASSERT_EQ(large[i], i * 7);

  // Ranges of any alignment and size; the bytes are untouched.
  std::vector<unsigned char> bytes((5u << 20) + 3);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(i * 31);
  // A start offset by one byte, a 100-byte range and a null empty range must all leave the bytes
  // unchanged.
  prefer_huge_pages(bytes.data() + 1, bytes.size() - 1);
  prefer_huge_pages(bytes.data(), 100);
  prefer_huge_pages(nullptr, 0);
  for (std::size_t i = 0; i < bytes.size(); ++i) ASSERT_EQ(bytes[i], static_cast<unsigned char>(i * 31));
}

}  // namespace
}  // namespace zvn
