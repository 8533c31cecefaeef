#include "platform/file_io.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "test_support.hpp"

namespace zvn {
namespace {

namespace fs = std::filesystem;

TEST(ReadRegularFile, OnlyRegularFilesWithinTheBound) {
  test::TempDir dir;
  const fs::path at = dir.path() / "file";
  const std::string with_nuls("{}\0tail\0", 8);
  struct Case {
    const char* name;
    std::function<void()> make;
    std::size_t bound;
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
    ASSERT_EQ(read.has_value(), c.content.has_value());
    if (c.content) {
      EXPECT_EQ(*read, *c.content);
    } else {
      EXPECT_EQ(read.error().kind, c.failure) << read.error().text;
    }
  }
  auto nul = read_regular_file(std::string("a\0b", 3));
  ASSERT_FALSE(nul);
  EXPECT_EQ(nul.error().kind, ReadFailure::missing);
}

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
  EXPECT_EQ(fcntl(fds[0], F_GETFD), -1);  // closed by the owner
  EXPECT_EQ(fcntl(fds[1], F_GETFD), -1);
}

}  // namespace
}  // namespace zvn
