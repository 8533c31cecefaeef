// The main screen's flows racing each other in the real window: a slow
// folder overtaken by the next one, Rename & Clean with the missing clean
// command, and a rename button clicked twice before it is drawn disabled.
#include <algorithm>
#include <fstream>
#include <map>
#include <thread>

#include "gui/main_screen_fixture.hpp"

namespace zvn::gui {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class FlowsTest : public MainScreenFixture {
 protected:
  // Whether some card's text holds `name`.
  std::string card_with(const std::string& name) {
    return "[...document.querySelectorAll('[role=option]')].some((e) => e.textContent.includes(" + Json(name).dump() +
           "))";
  }
};

std::size_t occurrences(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// TMDB holds the first folder's search; the second folder is opened while
// that preview waits, and its list must stay when the first answer comes.
TEST_F(FlowsTest, ASlowFolderOvertakenByTheNextLeavesTheNextOnesList) {
  fs::path slow = make_folder("Slow", {"Alien.1979.mkv"});
  fs::path next = make_folder("Next", {"Brazil.1985.mkv", "Heat.1995.mkv"});
  write_settings({{"tmdb_api_key", "e2e-key"}});
  set_dialog_answers(Json::array({slow.string(), next.string()}));
  tmdb().set_search("Alien", FakeTmdb::search_answer({FakeTmdb::search_result(348, "Alien", "1979-05-25", 8.1)}));
  // Held until the next folder's list is shown; the program's own lookup
  // limit ends the wait after five seconds at the latest.
  tmdb().hold_search("Alien");
  start();
  find_by_text("span", "TMDB");
  execute(RECORD_STATUS);

  press_chord({"Control", "o"});
  const auto asked = [&] { return tmdb().requests_to("/3/search/movie"); };
  ASSERT_TRUE(poll_until([&] { return !asked().empty(); }, 15s)) << status();
  ASSERT_EQ(asked().size(), 1u);
  ASSERT_EQ(FakeTmdb::query_value(asked()[0], "query"), "Alien");
  // The first scan still waits for its held lookup as the second begins.
  ASSERT_TRUE(wait_status("Looking up titles on TMDB…")) << status();
  press_chord({"Control", "o"});
  const std::string ready = "Ready — 2 files found · 2 matched · 0 unmatched";
  ASSERT_TRUE(wait_status(ready)) << status();
  ASSERT_TRUE(wait_idle());
  // Up to the second scan's list the status line showed only scanning and
  // looking up: the first scan had not ended when the second began.
  const auto scanning = [](const std::string& text) {
    return text == "Scanning folder…" || text == "Looking up titles on TMDB…";
  };
  std::vector<std::string> seen = statuses();
  auto at = std::find_if(seen.begin(), seen.end(), scanning);
  while (at != seen.end() && scanning(*at)) ++at;
  ASSERT_TRUE(at != seen.end() && *at == ready) << "the first scan ended before the second began: " << Json(seen).dump();

  // The first folder's answer, let go now, must change nothing.
  tmdb().release_search("Alien");
  EXPECT_FALSE(wait_for(card_with("Alien.1979.mkv"), 5s));
  EXPECT_EQ(count("[role=option]"), 2u);
  EXPECT_EQ(execute("return " + card_with("Brazil.1985.mkv") + " && " + card_with("Heat.1995.mkv") + ";"), true);
  seen = statuses();
  EXPECT_EQ(seen.back(), ready) << Json(seen).dump();
  EXPECT_EQ(std::count(seen.begin(), seen.end(), ready), 1) << Json(seen).dump();
  EXPECT_EQ(count("[role=option][aria-selected=true]"), 1u);
  EXPECT_TRUE(enabled("Rename Selection"));
  screenshot_both_themes("flows-overtaken-folder");
  const std::string log = dialog_text_of("Log");
  EXPECT_EQ(occurrences(log, "Scanned "), 1u) << log;
  EXPECT_NE(log.find("Scanned " + next.string() + ": 2 files, 2 matched"), std::string::npos) << log;

  // The rename works on the folder the screen shows.
  click(find_by_text("button", "Rename Selection"));
  ASSERT_TRUE(wait_status("Ready — 2 files found · 1 matched · 1 unmatched")) << status();
  ASSERT_TRUE(wait_idle());
  EXPECT_EQ(names_in(next), (std::vector<std::string>{"Brazil (1985).mkv", "Heat.1995.mkv"}));
  EXPECT_EQ(names_in(slow), (std::vector<std::string>{"Alien.1979.mkv"}));
}

// The back end has no clean command: the rename happens, the clean does not,
// and the screen says so after the rescan.
TEST_F(FlowsTest, RenameAndCleanWithoutACleanCommandShowsTheCleansError) {
  fs::path folder = make_folder("Films", {"Alien.1979.mkv", "Brazil.1985.mkv"});
  set_dialog_answers(Json::array({folder.string()}));
  start();
  press_chord({"Control", "o"});
  ASSERT_TRUE(wait_status("Ready — 2 files found · 2 matched · 0 unmatched")) << status();
  execute(RECORD_STATUS);
  click(find_by_text("button", "Rename Selection & Clean"));
  ASSERT_TRUE(wait_for("window.__statuses.some((t) => t.startsWith('Ready — 2 files found'))", 15s))
      << Json(statuses()).dump();
  ASSERT_TRUE(wait_idle());
  ASSERT_TRUE(wait_for("!document.querySelector('[role=progressbar]')"));

  EXPECT_EQ(status(), "Command clean_folders not found");
  const auto seen = statuses();
  EXPECT_TRUE(std::none_of(seen.begin(), seen.end(), [](const std::string& t) {
    return t.find("(+ cleaned)") != std::string::npos;
  })) << Json(seen).dump();
  EXPECT_EQ(names_in(folder), (std::vector<std::string>{"Alien (1979).mkv", "Brazil.1985.mkv"}));
  screenshot_both_themes("flows-rename-clean-error");
  const std::string log = dialog_text_of("Log");
  EXPECT_EQ(log.find("(+ cleaned)"), std::string::npos) << log;
  EXPECT_NE(log.find("Done — 1 renamed"), std::string::npos) << log;
  EXPECT_NE(log.find("Error: Command clean_folders not found"), std::string::npos) << log;
  EXPECT_LT(log.find("Done — 1 renamed"), log.find("Error: Command clean_folders not found")) << log;
  const std::string stats = dialog_text_of("Stats");
  EXPECT_NE(stats.find("1Processed1Renamed0Skipped0Errors0Cleaned"), std::string::npos) << stats;
}

// Both clicks land in one script, so the second meets the button as the first
// click left it.
TEST_F(FlowsTest, ARenameButtonClickedTwiceAtOnceRenamesOneBatch) {
  fs::path folder = make_folder("Films", {"Alien.1979.mkv", "Brazil.1985.mkv"});
  set_dialog_answers(Json::array({folder.string()}));
  start();
  press_chord({"Control", "o"});
  ASSERT_TRUE(wait_status("Ready — 2 files found · 2 matched · 0 unmatched")) << status();
  click(find_by_text("button", "Select All"));
  ASSERT_TRUE(wait_for("document.querySelectorAll('[role=option][aria-selected=true]').length === 2"));
  execute(RECORD_STATUS);
  execute(
      "const b = [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Rename Selection');"
      "b.click(); b.click();");
  ASSERT_TRUE(wait_for("window.__statuses.some((t) => t.startsWith('Ready — 2 files found'))", 15s))
      << Json(statuses()).dump();
  ASSERT_TRUE(wait_idle());
  ASSERT_TRUE(wait_for("!document.querySelector('[role=progressbar]')"));
  ASSERT_TRUE(wait_idle());

  EXPECT_EQ(names_in(folder), (std::vector<std::string>{"Alien (1979).mkv", "Brazil (1985).mkv"}));
  EXPECT_EQ(status(), "Ready — 2 files found · 0 matched · 2 unmatched");
  EXPECT_TRUE(enabled("Undo Last"));
  screenshot_both_themes("flows-double-click-rename");
  const std::string log = dialog_text_of("Log");
  EXPECT_EQ(occurrences(log, "Done — "), 1u) << log;
  EXPECT_NE(log.find("Done — 2 renamed"), std::string::npos) << log;
  const std::string stats = dialog_text_of("Stats");
  EXPECT_NE(stats.find("2Processed2Renamed0Skipped0Errors"), std::string::npos) << stats;
}

// Records every proposed name a card shows from now on.
constexpr const char* RECORD_SUGGESTED = R"JS(
window.__suggested = new Set();
const note = () => document.querySelectorAll('.pl-card__suggested').forEach((e) => window.__suggested.add(e.textContent));
note();
new MutationObserver(note).observe(document.body, { subtree: true, childList: true, characterData: true });
)JS";

// A pattern saved while the first scan waits for a slow TMDB: the list comes with the saved pattern, and the
// older answer, built with the old one, never shows.
TEST_F(FlowsTest, APatternSavedDuringTheFirstScanIsTheOneTheListAndTheRenameUse) {
  // The program gives up on a file's lookup after five seconds: with every
  // search held, the first scan lasts three times that unless let go, time
  // enough for a busy machine to reach the save.
  const std::vector<std::pair<std::string, Json>> films = {
      {"Heat", FakeTmdb::search_result(949, "Heat", "1995-12-15", 7.9)},
      {"Ronin", FakeTmdb::search_result(8195, "Ronin", "1998-09-25", 7.1)},
      {"Thief", FakeTmdb::search_result(11524, "Thief", "1981-03-27", 7.2)}};
  fs::path folder = make_folder("Films", {"Heat.1995.mkv", "Ronin.1998.mkv", "Thief.1981.mkv"});
  write_settings({{"tmdb_api_key", "e2e-key"}});
  set_dialog_answers(Json::array({folder.string()}));
  for (const auto& [query, result] : films) {
    tmdb().set_search(query, FakeTmdb::search_answer({result}));
    tmdb().hold_search(query);
  }
  // How often a title was searched for; each scan asks once per file.
  const auto most_asked = [&] {
    std::map<std::string, std::size_t> asked;
    for (const auto& request : tmdb().requests_to("/3/search/movie")) ++asked[FakeTmdb::query_value(request, "query")];
    std::size_t most = 0;
    for (const auto& [query, times] : asked) most = std::max(most, times);
    return most;
  };
  start();
  find_by_text("span", "TMDB");

  press_chord({"Control", "o"});
  ASSERT_TRUE(wait_status("Looking up titles on TMDB…")) << status();
  execute(RECORD_SUGGESTED);
  press_chord({"Control", "s"});
  find_by_text("[role=dialog] h2", "Settings");
  ASSERT_TRUE(wait_for("document.getElementById('zs-pattern').value === '{title} ({year})'"));
  execute("const f = document.getElementById('zs-pattern');"
          "Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(f, '{title} [{year}]');"
          "f.dispatchEvent(new Event('input', { bubbles: true }));");
  ASSERT_TRUE(wait_for("document.querySelector('.zs-preview')?.textContent.includes('Inception [2010].mkv')"));
  ASSERT_EQ(status(), "Looking up titles on TMDB…") << "the scan ended before the save";
  click(find_by_text("[role=dialog] button", "Save"));
  ASSERT_TRUE(wait_for("!document.querySelector('[role=dialog]')"));
  // The scan begun again with the saved pattern asks too before any answer
  // comes: a title is searched for a second time.
  poll_until([&] { return most_asked() >= 2; }, 15s);
  ASSERT_EQ(most_asked(), 2u);
  for (const auto& film : films) tmdb().release_search(film.first);

  ASSERT_TRUE(wait_status("Ready — 3 files found · 3 matched · 0 unmatched", 20s)) << status();
  ASSERT_TRUE(wait_idle());
  EXPECT_EQ(text_of(find(".pl-card__suggested")), "Heat [1995].mkv");
  // No third scan: each title searched for by the two scans only.
  EXPECT_EQ(most_asked(), 2u);
  const std::vector<std::string> saved_names = {"Heat [1995].mkv", "Ronin [1998].mkv", "Thief [1981].mkv"};
  Json shown = execute("return [...window.__suggested].sort();");
  EXPECT_EQ(shown, Json(saved_names));
  const std::string log = dialog_text_of("Log");
  EXPECT_EQ(occurrences(log, "Scanned "), 1u) << log;

  click(find_by_text("button", "Select All"));
  ASSERT_TRUE(wait_for("document.querySelectorAll('[role=option][aria-selected=true]').length === 3"));
  execute(RECORD_STATUS);
  click(find_by_text("button", "Rename Selection"));
  ASSERT_TRUE(wait_for("(() => { const s = window.__statuses, d = s.indexOf('Renaming 3 files…');"
                       " return d >= 0 && s.slice(d).some((t) => t.startsWith('Ready — 3 files found')); })()",
                       20s))
      << Json(statuses()).dump();
  ASSERT_TRUE(wait_idle());
  EXPECT_EQ(names_in(folder), saved_names);
}

}  // namespace
}  // namespace zvn::gui
