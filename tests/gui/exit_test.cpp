// Closing the window ends the process, and the store's unwritten changes
// are written on the way out.
#include <thread>

#include "gui/app_session.hpp"

namespace zvn::gui {
namespace {

using namespace std::chrono_literals;
using ExitTest = AppTest;

TEST_F(ExitTest, ClosingTheWindowEndsTheProcessAndWritesPendingStoreChanges) {
  // A change every 10 ms keeps the store's delayed write from ever coming due,
  // so what reaches the file at the end is the exit's write.
  driver().execute(R"JS(
    const invoke = window.__ZVN_INTERNALS__.invoke;
    window.__acked = 0;
    invoke('plugin:store|load', { path: 'exit-test.json' }).then((rid) => {
      let n = 0;
      setInterval(() => { const v = ++n; invoke('plugin:store|set', { rid, key: 'tick', value: v })
        .then(() => { if (v > window.__acked) window.__acked = v; }); }, 10);
    });)JS");
  int acked = 0;
  poll_until([&] { return (acked = driver().execute("return window.__acked;").get<int>()) >= 5; }, 10s);
  ASSERT_GE(acked, 5);
  pid_t pid = driver().app_pid();
  auto window = wait_x11_window(pid, "Zorvane");
  ASSERT_TRUE(window);
  acked = driver().execute("return window.__acked;").get<int>();
  x11_request_close(window->id);

  ASSERT_TRUE(wait_process_gone(pid, 20s)) << "the process did not end";
  auto file = home().data_folder() / "exit-test.json";
  ASSERT_TRUE(std::filesystem::exists(file));
  Json stored = Json::parse(read_file(file));
  EXPECT_GE(stored.value("tick", 0), acked);
  EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

}  // namespace
}  // namespace zvn::gui
