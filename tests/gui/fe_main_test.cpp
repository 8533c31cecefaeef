// The main screen in the real window against the real back end: opening
// folders and files, the preview list, renaming on disk, dry runs, failed
// batches and the rescans that follow, and how the loaded list looks.
#include <algorithm>
#include <fstream>
#include <thread>

#include "gui/main_screen_fixture.hpp"

namespace zvn::gui {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Fixture for main-screen tests. It adds only a helper that opens a folder through the keyboard
// shortcut and waits until the list has settled.
class MainScreenTest : public MainScreenFixture {
 protected:
  // Ctrl+O uses the next queued dialog answer. The helper waits for any "Ready — " status and then
  // for exactly `cards` option cards. A failed ASSERT here returns only from this helper, so
  // callers keep running after it.
  void open_folder_with_ctrl_o(std::size_t cards) {
    press_chord({"Control", "o"});
    ASSERT_TRUE(wait_status_prefix("Ready — ")) << status();
    ASSERT_TRUE(wait_for("document.querySelectorAll('[role=option]').length === " + std::to_string(cards)));
  }
};

// notes.txt is not a video, so four files on disk yield three cards. The status splits them into
// two matched and one unmatched, and one card shows "(no change)".
TEST_F(MainScreenTest, CtrlOScansAFolderOfThreeVideos) {
  fs::path folder = make_folder("Films", {"Alien.1979.mkv", "Brazil.1985.mkv", "Heat (1995).mkv", "notes.txt"});
  set_dialog_answers(Json::array({folder.string()}));
  start();
  open_folder_with_ctrl_o(3);
  EXPECT_EQ(status(), "Ready — 3 files found · 2 matched · 1 unmatched");
  EXPECT_NE(text_of(find_by_text("button", "All (3)")), "");
  find_by_text("button", "Found (2)");
  find_by_text("button", "Not Found (1)");
  find_by_text("span", "(no change)");
  // The first card is selected; the bar returns to 0 after the scan.
  EXPECT_EQ(count("[role=option][aria-selected=true]"), 1u);
  // The progress bar is gone once the scan ends, and only then are the action buttons checked.
  EXPECT_TRUE(wait_for("!document.querySelector('[role=progressbar]')"));
  EXPECT_TRUE(enabled("Rename Selection"));
  EXPECT_TRUE(enabled("Clean"));
  screenshot_both_themes("main-loaded");

  // A search matching only a current name still shows its card.
  type_text(find("input[placeholder='Search...']"), "brazil.1985");
  // The query "brazil.1985" is in the current name's lower-case form, not the proposed "Brazil
  // (1985)". One remaining card shows the filter also looks at current names, regardless of case.
  EXPECT_TRUE(wait_for("document.querySelectorAll('[role=option]').length === 1"));
}

TEST_F(MainScreenTest, RenameWithTmdbRenamesOnDiskWritesNfoAndRescans) {
  fs::path folder = make_folder("Films", {"Alien.1979.mkv", "Heat.1995.mkv", "readme.txt"});
  // generate_nfo makes each rename also write a .nfo file beside the video. The API key makes the
  // scan query the fake TMDB set up below.
  write_settings({{"tmdb_api_key", "e2e-key"}, {"generate_nfo", true}});
  set_dialog_answers(Json::array({folder.string()}));
  tmdb().set_search("Alien", FakeTmdb::search_answer({FakeTmdb::search_result(348, "Alien", "1979-05-25", 8.1)}));
  tmdb().set_search("Heat", FakeTmdb::search_answer({FakeTmdb::search_result(949, "Heat", "1995-12-15", 7.9)}));
  // Movie details are served for both ids found by the searches. The .nfo contents would draw on
  // these answers.
  tmdb().set_movie(348, FakeTmdb::movie_details(348, "Alien", "1979-05-25", "In space.", 117, {"Horror"},
                                                "Ridley Scott", {"Sigourney Weaver"}, 8.1));
  tmdb().set_movie(949, FakeTmdb::movie_details(949, "Heat", "1995-12-15", "A heist.", 170, {"Crime"},
                                                "Michael Mann", {"Al Pacino"}, 7.9));
  start();
  find_by_text("span", "TMDB");
  // Recording starts before the scan. Otherwise the short-lived "Looking up titles on TMDB…"
  // status would already be replaced by "Ready" when checked.
  execute(RECORD_STATUS);
  open_folder_with_ctrl_o(2);
  EXPECT_EQ(status(), "Ready — 2 files found · 2 matched · 0 unmatched");
  find_by_text("span", "TMDB 348");
  screenshot_both_themes("main-tmdb");
  EXPECT_TRUE(std::find(statuses().begin(), statuses().end(), "Looking up titles on TMDB…") != statuses().end())
      << Json(statuses()).dump();

  click(find_by_text("button", "Select All"));
  click(find_by_text("button", "Rename Selection"));
  // After the rename the rescan finds names already in the pattern's form. So both files count as
  // unmatched: 2 found, 0 matched, 2 unmatched.
  ASSERT_TRUE(wait_status("Ready — 2 files found · 0 matched · 2 unmatched")) << Json(statuses()).dump();
  ASSERT_TRUE(wait_idle());

  // Each video gains a .nfo with the same stem, and readme.txt is left as it was.
  EXPECT_EQ(names_in(folder), (std::vector<std::string>{"Alien (1979).mkv", "Alien (1979).nfo", "Heat (1995).mkv",
                                                        "Heat (1995).nfo", "readme.txt"}));
  const auto seen = statuses();
  EXPECT_TRUE(std::find(seen.begin(), seen.end(), "Renaming 2 files…") != seen.end()) << Json(seen).dump();
  EXPECT_TRUE(enabled("Undo Last"));
  // The rescan shows the new names, which now propose no change.
  EXPECT_EQ(count("[role=option]"), 2u);
  find_by_text(".pl-card__original", "Alien (1979).mkv");
  std::string log = dialog_text_of("Log");
  EXPECT_NE(log.find("Done — 2 renamed"), std::string::npos) << log;
}

TEST_F(MainScreenTest, AFolderWithoutVideosLeavesAnEmptyList) {
  fs::path folder = make_folder("Empty", {"notes.txt", "cover.jpg"});
  set_dialog_answers(Json::array({folder.string()}));
  start();
  press_chord({"Control", "o"});
  ASSERT_TRUE(wait_status("No video files found.")) << status();
  find_by_text("div", "No files loaded");
  EXPECT_EQ(count("[role=progressbar]"), 0u);
  EXPECT_EQ(count("[role=option]"), 0u);
}

// The file need not exist for its preview; nothing is created in "/".
TEST_F(MainScreenTest, AFilePickedInTheRootMakesTheRootTheCurrentFolder) {
  // Browse Files takes an array of paths, unlike Ctrl+O, which takes one folder path. The file
  // sits in "/" and is never created.
  set_dialog_answers(Json::array({Json::array({"/zvn-e2e-Alien.1979.mkv"})}));
  start();
  // Clean needs a current folder, so it stays disabled until a file is picked.
  EXPECT_FALSE(enabled("Clean"));
  click(find_by_label("Browse Files"));
  ASSERT_TRUE(wait_status("Ready — 1 file selected")) << status();
  EXPECT_TRUE(enabled("Clean"));
  click(find_by_label("Health"));
  const std::string health = dialog_text();
  // The Health dialog must contain a leaf element whose whole text is "/". This shows the root
  // became the current folder.
  EXPECT_TRUE(wait_for("[...document.querySelectorAll('[role=dialog] *')].some((e) => e.children.length === 0 && "
                       "e.textContent.trim() === '/')"))
      << health;
}

TEST_F(MainScreenTest, DryRunChangesNoFileStatisticOrLog) {
  fs::path folder = make_folder("Films", {"Alien.1979.mkv", "Brazil.1985.mkv"});
  set_dialog_answers(Json::array({folder.string()}));
  start();
  open_folder_with_ctrl_o(2);
  // The log is captured after the scan so the dry run can be shown to add nothing to it.
  const std::string before_log = dialog_text_of("Log");
  ASSERT_NE(before_log.find("Scanned "), std::string::npos) << before_log;
  // Dry Run is toggled through its label, so Rename Selection opens a summary dialog instead of
  // touching disk.
  click(find_by_text("span", "Dry Run"));
  click(find_by_text("button", "Select All"));
  click(find_by_text("button", "Rename Selection"));
  const std::string summary = dialog_text();
  EXPECT_NE(summary.find("Dry Run Summary"), std::string::npos) << summary;
  EXPECT_NE(summary.find("Brazil (1985).mkv"), std::string::npos) << summary;
  save_screenshot("main-dry-run");
  // Escape closes the summary. The later checks then compare disk, log, stats and status with the
  // state before the dry run.
  press_chord({"Escape"});
  ASSERT_TRUE(wait_for("!document.querySelector('[role=dialog]')"));

  EXPECT_EQ(names_in(folder), (std::vector<std::string>{"Alien.1979.mkv", "Brazil.1985.mkv"}));
  EXPECT_EQ(dialog_text_of("Log"), before_log);
  const std::string stats = dialog_text_of("Stats");
  EXPECT_NE(stats.find("0Processed0Renamed0Skipped0Errors0Cleaned"), std::string::npos) << stats;
  EXPECT_EQ(status(), "Ready — 2 files found · 2 matched · 0 unmatched");
  EXPECT_FALSE(enabled("Undo Last"));
}

// Each proposed name is taken already, so no rename may happen.
TEST_F(MainScreenTest, ABatchWhereEveryJobFailsLeavesUndoUnavailableAndRescans) {
  // Each file's proposed name already exists on disk, so both jobs in the batch must fail.
  fs::path folder =
      make_folder("Films", {"Alien.1979.mkv", "Alien (1979).mkv", "Brazil.1985.mkv", "Brazil (1985).mkv"});
  set_dialog_answers(Json::array({folder.string()}));
  start();
  open_folder_with_ctrl_o(4);
  EXPECT_EQ(status(), "Ready — 4 files found · 2 matched · 2 unmatched");
  execute(RECORD_STATUS);
  click(find_by_text("button", "Select All"));
  click(find_by_text("button", "Rename Selection"));
  // "Done — …" gives way to the rescan within the same task: the log keeps it.
  ASSERT_TRUE(wait_for("window.__statuses.includes('Renaming 2 files…') && "
                       "window.__statuses[window.__statuses.length - 1].startsWith('Ready — 4 files found')",
                       15s))
      << Json(statuses()).dump();
  ASSERT_TRUE(wait_idle());
  EXPECT_EQ(names_in(folder), (std::vector<std::string>{"Alien (1979).mkv", "Alien.1979.mkv", "Brazil (1985).mkv",
                                                        "Brazil.1985.mkv"}));
  EXPECT_FALSE(enabled("Undo Last"));
  const std::string log = dialog_text_of("Log");
  EXPECT_NE(log.find("Done — 0 renamed, 2 failed"), std::string::npos) << log;
  // Scanned once before and once after the batch.
  std::size_t scans = 0;
  // Every "Scanned " line is counted. One comes from the initial open and one from the rescan
  // after the failed batch.
  for (std::size_t at = log.find("Scanned "); at != std::string::npos; at = log.find("Scanned ", at + 1)) ++scans;
  EXPECT_EQ(scans, 2u) << log;
  const std::string stats = dialog_text_of("Stats");
  // Both failed jobs count as processed errors, and none as renamed or skipped.
  EXPECT_NE(stats.find("2Processed0Renamed0Skipped2Errors"), std::string::npos) << stats;
}

// Only one file of the folder is picked. The rescan after the rename lists the whole folder, so
// one card becomes three.
TEST_F(MainScreenTest, FilesPickedFromOneFolderThenRenamedRescanTheWholeFolder) {
  fs::path folder = make_folder("Films", {"Alien.1979.mkv", "Brazil.1985.mkv", "Heat.1995.mkv"});
  set_dialog_answers(Json::array({Json::array({(folder / "Alien.1979.mkv").string()})}));
  start();
  click(find_by_label("Browse Files"));
  ASSERT_TRUE(wait_status("Ready — 1 file selected")) << status();
  EXPECT_EQ(count("[role=option]"), 1u);
  click(find_by_text("button", "Rename Selection"));
  ASSERT_TRUE(wait_status_prefix("Ready — 3 files found")) << status();
  ASSERT_TRUE(wait_idle());
  EXPECT_EQ(count("[role=option]"), 3u);
  EXPECT_EQ(names_in(folder), (std::vector<std::string>{"Alien (1979).mkv", "Brazil.1985.mkv", "Heat.1995.mkv"}));
}

TEST_F(MainScreenTest, SavingSettingsWithNoEntriesLoadedStartsNoScan) {
  fs::path folder = make_folder("Films", {"Alien.1979.mkv"});
  set_dialog_answers(Json::array({folder.string()}));
  start();
  open_folder_with_ctrl_o(1);
  // Clear empties the list, which leaves the plain "Ready" status.
  click(find_by_text("button", "Clear"));
  ASSERT_TRUE(wait_status("Ready"));
  execute(RECORD_STATUS);
  press_chord({"Control", "s"});
  click(find_by_text("button", "Save"));
  ASSERT_TRUE(wait_for("!document.querySelector('[role=dialog]')"));
  // There is no event to wait for when nothing should happen. This fixed pause gives a stray scan
  // time to post a status before the check.
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(statuses(), (std::vector<std::string>{"Ready"}));
  EXPECT_EQ(count("[role=option]"), 0u);
  // The save still writes settings.json to the data folder even though no scan runs.
  EXPECT_TRUE(fs::exists(data_folder() / "settings.json"));
}

TEST_F(MainScreenTest, ARenameOntoAnotherLinkOfTheSameFileFailsAndKeepsBothNames) {
  fs::path folder = make_folder("Films", {"Alien.1979.mkv", "Brazil.1985.mkv"});
  // Alien (1979).mkv is a second hard link to Alien.1979.mkv. Under POSIX, rename between two
  // links of one file succeeds without doing anything. The test expects a reported failure
  // instead.
  fs::create_hard_link(folder / "Alien.1979.mkv", folder / "Alien (1979).mkv");
  set_dialog_answers(Json::array({folder.string()}));
  start();
  // Both links are listed, giving three cards.
  open_folder_with_ctrl_o(3);
  click(find_by_text("button", "Select All"));
  click(find_by_text("button", "Rename Selection"));
  ASSERT_TRUE(wait_status_prefix("Ready — 3 files found")) << status();
  ASSERT_TRUE(wait_idle());
  EXPECT_EQ(names_in(folder), (std::vector<std::string>{"Alien (1979).mkv", "Alien.1979.mkv", "Brazil (1985).mkv"}));
  // A link count of 2 shows neither name was removed.
  EXPECT_EQ(fs::hard_link_count(folder / "Alien.1979.mkv"), 2u);
  const std::string log = dialog_text_of("Log");
  // Only Brazil is renamed; the linked Alien counts as the one failure.
  EXPECT_NE(log.find("Done — 1 renamed, 1 failed"), std::string::npos) << log;
}

TEST_F(MainScreenTest, APatternThatLeavesNothingBeforeTheExtensionProposesNoChange) {
  fs::path folder = make_folder("Films", {"Heat.1995.mkv"});
  // With this pattern the proposed stem comes out empty. The card must then show "(no change)"
  // rather than a bare extension.
  write_settings({{"naming_pattern", "???"}});
  set_dialog_answers(Json::array({folder.string()}));
  start();
  open_folder_with_ctrl_o(1);
  find_by_text(".pl-card__unchanged", "(no change)");
  // No element in any card may hold just ".mkv", which would be a proposed name with nothing
  // before the extension.
  EXPECT_EQ(execute("return [...document.querySelectorAll('[role=option] *')].some((e) => e.textContent === '.mkv');"),
            false);
  screenshot_both_themes("main-pattern-leaves-nothing");
}

}  // namespace
}  // namespace zvn::gui
