// The page's web process ends under the window (killed as the system's
// memory killer would): the window loads the page again and works, calls of
// the ended page run to their end in the back end, and once the page has
// ended three times in a minute the window says so and stops reloading.
#include <X11/keysym.h>

#include <fstream>
#include <thread>

#include "gui/main_screen_fixture.hpp"

namespace zvn::gui {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* RELOAD_LINE = "zorvane_automation: the window loads the page again";
constexpr const char* MESSAGE_LINE = "zorvane_automation: the window shows that the page stopped working";

class PageReloadTest : public MainScreenFixture {
 protected:
  std::string driver_log() const { return read_file(home().root() / "driver.log"); }

  std::size_t lines_in_log(const std::string& line) const {
    const std::string log = driver_log();
    std::size_t n = 0;
    for (auto at = log.find(line); at != std::string::npos; at = log.find(line, at + line.size())) ++n;
    return n;
  }

  // Kills the page's web process and waits until the window has said what it
  // does about it (`line`, the `count`th time).
  void end_page(const std::string& line, std::size_t count) {
    kill_page_process();
    ASSERT_TRUE(poll_until([&] { return lines_in_log(line) >= count; }, 15s)) << driver_log();
  }

  // The front end is back and answers. WebKit ended the driver's session
  // with the page's web process: a new one attaches to the program.
  void wait_reloaded() {
    driver().new_session();
    driver().wait_page_ready(15s);
  }

  // Browse Folder asks the picker, which answers the next folder: its
  // `files` files are listed.
  void browse_folder(std::size_t files) {
    click(find_by_label("Browse Folder"));
    ASSERT_TRUE(wait_for("document.querySelectorAll('[role=option]').length === " + std::to_string(files) + " && " +
                         "(document.querySelector('[role=\"status\"]').textContent || '').startsWith('Ready — ')"))
        << status();
  }
};

// The message is GTK's own: it follows the GTK theme, light or dark.
class PageStoppedTest : public PageReloadTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(PageStoppedTest, TheWindowComesBackTwiceAndAfterTheThirdQuickEndSaysThePageStopped) {
  set_env("GTK_THEME", std::string("Adwaita") + (GetParam() == std::string("dark") ? ":dark" : ""));
  fs::path first = make_folder("First", {"Heat.1995.mkv", "Alien.1979.mkv"});
  fs::path second = make_folder("Second", {"Ronin.1998.mkv"});
  fs::path third = make_folder("Third", {"Thief.1981.mkv", "Collateral.2004.mkv", "Manhunter.1986.mkv"});
  set_dialog_answers(Json::array({first.string(), second.string(), third.string()}));
  launch_program_from_test();
  // Keys sent to the window reach GTK as core X events.
  set_env("GDK_CORE_DEVICE_EVENTS", "1");
  start();
  auto window = wait_x11_window(driver().app_pid(), "Zorvane");
  ASSERT_TRUE(window);

  // Each folder has its own number of files.
  const std::size_t rounds[] = {2, 1};
  for (std::size_t round = 0; round < std::size(rounds); ++round) {
    SCOPED_TRACE("end " + std::to_string(round + 1));
    auto ended = std::chrono::steady_clock::now();
    end_page(RELOAD_LINE, round + 1);
    wait_reloaded();
    // Within about two seconds on an idle machine; the bound leaves room for a loaded one.
    EXPECT_LT(std::chrono::steady_clock::now() - ended, 10s);
    browse_folder(rounds[round]);
  }
  save_screenshot("page-reloaded");

  end_page(MESSAGE_LINE, 1);
  EXPECT_EQ(lines_in_log(RELOAD_LINE), 2u);
  fs::path picture =
      fs::path(ZVN_GUI_OUTPUT_DIR) / "screenshots" / ("page-stopped-message-" + std::string(GetParam()) + ".png");
  // For the picture only: the switch to the message is drawn at the next frame.
  std::this_thread::sleep_for(500ms);
  x11_save_png(window->id, picture);

  // Try Again has the focus: Return on the window loads the page again.
  x11_send_key(window->id, XK_Return);
  ASSERT_TRUE(poll_until([&] { return lines_in_log(RELOAD_LINE) == 3; }, 15s)) << driver_log();
  wait_reloaded();
  browse_folder(3);
}

INSTANTIATE_TEST_SUITE_P(Themes, PageStoppedTest, ::testing::Values("light", "dark"),
                         [](const auto& info) { return std::string(info.param); });

TEST_F(PageReloadTest, ARenameBatchInFlightWhenThePageEndsCompletesOnDiskAndNothingIsPrinted) {
  constexpr int FILES = 40000;
  fs::path folder = temp_dir() / "Batch";
  fs::create_directories(folder);
  for (int i = 0; i < FILES; ++i) std::ofstream(folder / ("clip " + std::to_string(i) + ".mkv"));
  auto renamed = [&](int i) { return folder / ("film " + std::to_string(i) + ".mkv"); };
  launch_program_from_test();
  start();
  const std::size_t log_at_start = driver_log().size();

  // One call with every job, not awaited: the page ends under it.
  driver().execute(R"JS(const [folder, count] = arguments;
    const jobs = Array.from({ length: count }, (_, i) => ({
      source_path: folder + '/clip ' + i + '.mkv', target_name: 'film ' + i + '.mkv' }));
    window.__ZVN_INTERNALS__.invoke('rename_files', { jobs });
    return true;)JS",
                   Json::array({folder.string(), FILES}));
  ASSERT_TRUE(poll_until([&] { return fs::exists(renamed(0)); }, 60s));
  const bool done_before_the_end = fs::exists(renamed(FILES - 1));
  end_page(RELOAD_LINE, 1);
  EXPECT_FALSE(done_before_the_end) << "the batch was over before the page ended";

  // Every job of the batch is done, none twice.
  ASSERT_TRUE(poll_until([&] { return fs::exists(renamed(FILES - 1)); }, 120s));
  std::size_t films = 0, clips = 0;
  for (const auto& entry : fs::directory_iterator(folder)) {
    (entry.path().filename().string().starts_with("film ") ? films : clips) += 1;
  }
  EXPECT_EQ(films, static_cast<std::size_t>(FILES));
  EXPECT_EQ(clips, 0u);

  // The new page works; the ended page's answer went nowhere, unprinted.
  wait_reloaded();
  EXPECT_TRUE(driver().invoke("get_settings", Json::object()).contains("ok"));
  std::string since = driver_log().substr(log_at_start);
  for (const char* expected : {PAGE_CRASH_LINE, RELOAD_LINE}) {
    auto at = since.find(std::string(expected) + "\n");
    ASSERT_NE(at, std::string::npos) << since;
    since.erase(at, std::string(expected).size() + 1);
  }
  EXPECT_EQ(since, "");
}

}  // namespace
}  // namespace zvn::gui
