// Start-up without a display: the program stops with its fixed message and
// the shell's error, and shows nothing.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.hpp"

namespace zvn {
namespace {

TEST(Startup, WithoutADisplayStopsWithTheBuildFailureMessage) {
  test::TempDir dir;
  std::string home = "HOME=" + dir.str();
  std::string data = "XDG_DATA_HOME=" + dir.str() + "/data";
  std::string path = "PATH=/usr/bin:/bin";
  // The environment holds only these three variables, so no display is named. HOME and
  // XDG_DATA_HOME point into the temporary directory, so any data the program wrote would land
  // under dir.
  char* envp[] = {home.data(), data.data(), path.data(), nullptr};
  std::string program = ZVN_PRODUCT_BINARY;
  std::string arg = "--some-option";
  char* argv[] = {program.data(), arg.data(), nullptr};

  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's stderr becomes the pipe's write end, and the child closes its copy of the read
  // end.
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 2);
  posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp), 0);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_fds[1]);
  std::string err;
  char buf[4096];
  // Reading continues until every copy of the write end is closed, which happens when the child
  // exits.
  for (ssize_t n; (n = ::read(pipe_fds[0], buf, sizeof buf)) > 0;) err.append(buf, static_cast<std::size_t>(n));
  ::close(pipe_fds[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);

  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 101);
  // Comparing rfind from position 0 against 0 is a starts-with check. The text must begin with
  // this fixed prefix, and the display name follows it.
  EXPECT_EQ(err.rfind("error while running the Zorvane application: failed to initialise GTK: cannot open the "
                      "display at ",
                      0),
            0u)
      << err;
  // Standard error must also name startup.cpp followed by a colon, that is, a source location.
  EXPECT_NE(err.find("startup.cpp:"), std::string::npos) << err;
  // Nothing of the program's own was written.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "data"));
}

}  // namespace
}  // namespace zvn
