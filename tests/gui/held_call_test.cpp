// Calls whose answer is held for longer than the web view keeps its own
// script context idle: the window lives on and every later call of the page
// is answered. Many answers in a row keep the program's heap whole.
#include <signal.h>

#include <fstream>

#include "gui/main_screen_fixture.hpp"

namespace zvn::gui {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class HeldCallTest : public FrontendTest {
 protected:
  bool alive() { return ::kill(driver().app_pid(), 0) == 0; }

  // Ctrl+O on the folder the picker answers; waits for the list of `cards`
  // cards that the preview draws, and returns how long that took.
  std::chrono::steady_clock::duration open_folder(std::size_t cards, std::chrono::milliseconds timeout) {
    execute("window.__statuses.length = 0;");
    auto began = std::chrono::steady_clock::now();
    press_chord({"Control", "o"});
    bool drawn = wait_for("window.__statuses.includes('Looking up titles on TMDB…') && "
                          "(document.querySelector('[role=\"status\"]').textContent || '').startsWith('Ready — ') && "
                          "document.querySelectorAll('[role=option]').length === " +
                              std::to_string(cards),
                          timeout);
    EXPECT_TRUE(drawn) << execute("return window.__statuses;").dump();
    return std::chrono::steady_clock::now() - began;
  }
};

TEST_F(HeldCallTest, TheWindowAnswersEveryCallAfterOneHeldPastTheContextsIdleTime) {
  fs::path folder = temp_dir() / "Films";
  fs::create_directories(folder);
  for (const char* name : {"Heat 0.1995.mkv", "Heat 1.1995.mkv", "Heat 2.1995.mkv"}) std::ofstream(folder / name) << "v";
  constexpr int ROUNDS = 3;
  Json answers = Json::array();
  for (int i = 0; i < 2 * ROUNDS; ++i) answers.push_back(folder.string());
  set_dialog_answers(answers);
  write_settings({{"tmdb_api_key", "held-key"}});
  start();
  find_by_text("span", "TMDB");
  execute(RECORD_STATUS);

  for (int round = 0; round < ROUNDS; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // Every lookup runs into its five-second limit: the preview of three
    // files is answered after about fifteen seconds, with no other call of
    // the page in between.
    tmdb().set_api_failure(std::nullopt);
    tmdb().set_api_delay(12s);
    auto held = open_folder(3, 40s);
    EXPECT_GT(held, 12s);
    ASSERT_TRUE(alive());

    tmdb().set_api_delay(0ms);
    tmdb().set_api_failure(500);
    open_folder(3, 20s);
    EXPECT_EQ(execute("return document.querySelector('[role=\"status\"]').textContent;"),
              "Ready — 3 files found · 3 matched · 0 unmatched");

    Json settings = driver().invoke("get_settings", Json::object());
    ASSERT_TRUE(settings.contains("ok")) << settings;
    EXPECT_EQ(settings["ok"].value("tmdb_api_key", ""), "held-key");
    Json scan = driver().invoke("scan_folder", {{"path", folder.string()}});
    ASSERT_TRUE(scan.contains("ok")) << scan;
    EXPECT_EQ(scan["ok"].size(), 3u);
    Json search = driver().invoke("tmdb_search", {{"query", "Heat"}});
    EXPECT_EQ(search, Json({{"ok", Json::array()}}));
    Json store = driver().invoke("plugin:store|get_store", {{"path", "settings.json"}});
    EXPECT_TRUE(store.contains("ok")) << store;
    Json refused = driver().invoke("scan_folder", Json::object());
    EXPECT_EQ(refused.value("err", "<resolved>"),
              "invalid args `path` for command `scan_folder`: command scan_folder missing required key path");
    ASSERT_TRUE(alive());
  }
}

TEST_F(HeldCallTest, TensOfThousandsOfAnswersInARowLeaveTheWindowAnswering) {
  start();
  // Forty calls in flight at a time; every answer is checked in the page.
  constexpr const char* BURST = R"JS(
const [rounds, done] = arguments;
(async () => {
  let answered = 0;
  for (let r = 0; r < rounds; r++) {
    const batch = Array.from({ length: 40 }, () => window.__ZVN_INTERNALS__.invoke('all_patterns', {}));
    for (const answer of await Promise.all(batch)) if (answer && typeof answer === 'object') answered++;
  }
  return answered;
})().then((n) => done(n), (e) => done('rejected: ' + e));
)JS";
  for (int part = 0; part < 10; ++part) {
    SCOPED_TRACE("part " + std::to_string(part));
    EXPECT_EQ(driver().execute_async(BURST, Json::array({125})), 5000);
    ASSERT_TRUE(alive());
  }
  Json settings = driver().invoke("get_settings", Json::object());
  EXPECT_TRUE(settings.contains("ok")) << settings;
}

}  // namespace
}  // namespace zvn::gui
