// The health report and the dry-run summary over a few thousand rows in the
// real window: counts over the whole answer, a filter, and the rows far down
// the list drawn and working, with the page kept small.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "gui/frontend_session.hpp"
#include "health.hpp"

namespace zvn::gui {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Three letters per number: AAA, AAB, ...
std::string code(int i) {
  // Builds the three letters from the base-26 digits of i, so the name repeats only after 17576
  // numbers and the up to 3000 used here are all distinct; for example i = 27 gives 27/676%26 = 0
  // ('A'), 27/26%26 = 1 ('B') and 27%26 = 1 ('B'), so "ABB".
  return {static_cast<char>('A' + i / 676 % 26), static_cast<char>('A' + i / 26 % 26), static_cast<char>('A' + i % 26)};
}

// Keeps the text after the last '/'; with no '/' rfind gives npos, npos + 1 wraps to 0, and the
// whole path comes back, so "/w/lib/Film.AAK.1960.IMAX.mkv" gives "Film.AAK.1960.IMAX.mkv".
std::string file_name_of(std::string_view path) { return std::string(path.substr(path.rfind('/') + 1)); }

class LongReportsTest : public FrontendTest {
 protected:
  void touch(const fs::path& file) {
    fs::create_directories(file.parent_path());
    // Each file gets the same five bytes, so a test controls only the names and layout of the
    // tree.
    std::ofstream(file) << "video";
  }

  // With open false the expression is negated and waits until no dialog heading matches; the title
  // goes in through Json dump so any quote in it stays inside the JavaScript string literal.
  bool wait_dialog(const std::string& title, bool open = true) {
    return wait_for(std::string(open ? "" : "!") +
                        "[...document.querySelectorAll('[role=\"dialog\"] h2')].some((h) => h.textContent.trim() === " +
                        Json(title).dump() + ")",
                    20s);
  }

  void open_folder(std::size_t files) {
    press_chord({"Control", "o"});
    // The folder comes from the dialog answers set before start; the "|| {}" guards keep the poll
    // from throwing while no status element exists, and on failure the status text seen last is
    // printed.
    ASSERT_TRUE(wait_for("((document.querySelector('[role=\"status\"]') || {}).textContent || '').startsWith('Ready — " +
                             std::to_string(files) + " files')",
                         60s))
        << execute("return (document.querySelector('[role=\"status\"]') || {}).textContent;").dump();
  }

  void switch_to_light() {
    click(find("button[title=\"Settings (Ctrl+S)\"]"));
    ASSERT_TRUE(wait_dialog("Settings"));
    click(find_by_text("[role=\"dialog\"] button", "Light"));
    click(find_by_text("[role=\"dialog\"] button", "Save"));
    // Waits for the dialog to close, so the saved theme is in place before the report is opened
    // again.
    ASSERT_TRUE(wait_dialog("Settings", false));
    // Saving with entries loaded previews them again; the tool bar waits for it.
    ASSERT_TRUE(wait_for("!document.querySelector('button[title=\"Collection health report\"]').disabled", 60s));
  }

  // Elements in the whole page.
  std::size_t elements() { return execute("return document.getElementsByTagName('*').length;").get<std::size_t>(); }

  // Scrolls the element to its end and waits until the row drawn last is the
  // list's last one.
  void scroll_to_end(const std::string& scroller, const std::string& row, std::size_t rows) {
    // The highest data-index among the rows drawn now; with only a window of rows in the page this
    // is the last row actually rendered, not the list's length.
    std::string last = "Math.max(...[...document.querySelectorAll(" + Json(row).dump() +
                       ")].map((r) => Number(r.closest('[data-index]').dataset.index)))";
    // The scroll is set again on every poll, so a scroll height that grows after an earlier
    // assignment is still reached; for rows = 300 the poll ends when index 299 is drawn.
    ASSERT_TRUE(wait_for("(() => { const el = document.querySelector(" + Json(scroller).dump() +
                             "); el.scrollTop = el.scrollHeight; return " + last + " === " + std::to_string(rows - 1) +
                             "; })()",
                         20s))
        << execute("return " + last + ";").dump();
  }
};

TEST_F(LongReportsTest, HealthReportOfThousandsCountsFiltersAndGoesToAFileNearTheEnd) {
  fs::path lib = temp_dir() / "lib";
  // Every tenth name (i = 0, 10, ..., 2990) gets ".IMAX", 300 in all, and years run 1950 to 2019;
  // i = 27 gives "Film.ABB.1977.mkv" and i = 10 gives "Film.AAK.1960.IMAX.mkv".
  for (int i = 0; i < 3000; ++i) {
    std::string edition = i % 10 == 0 ? ".IMAX" : "";
    touch(lib / ("Film." + code(i) + "." + std::to_string(1950 + i % 70) + edition + ".mkv"));
  }
  // i = 1 gives code "AAB" and year 1951, so this name shares title and year with an existing
  // file; it also makes 3001 files in the tree.
  touch(lib / "Film.AAB.1951.Remastered.mkv");  // a duplicate of Film.AAB.1951
  // The back end's own answer for the tree is what the page must show.
  auto expected = scan_health(lib.string());
  ASSERT_TRUE(expected.has_value()) << expected.error();
  std::size_t missing = 0, edition = 0, duplicate = 0;
  std::string last_edition;
  // Counts are tallied per issue kind, so the chips' numbers are checked against the back end's
  // scan and not against fixed values.
  for (const auto& issue : expected->issues) {
    if (issue.kind == "missing_nfo") ++missing;
    if (issue.kind == "suspected_duplicate") ++duplicate;
    if (issue.kind == "edition_tag") {
      ++edition;
      // The last edition-tag issue in the scan's order; it is looked for after scrolling the
      // filtered list to its end.
      last_edition = issue.path;
    }
  }
  ASSERT_GT(duplicate, 0u);
  // More than the 300 IMAX names must be reported as edition tags.
  ASSERT_GT(edition, 300u);

  write_settings({{"color_mode", "dark"}});
  set_dialog_answers(Json::array({lib.string()}));
  start();
  // 3000 numbered films plus the one extra file.
  open_folder(3001);

  // The dark pass only checks the counts and closes the report; the light pass also filters and
  // goes to a file, and that ends the pass with the report already closed.
  for (std::string theme : {"dark", "light"}) {
    SCOPED_TRACE(theme);
    if (theme == "light") switch_to_light();
    click(find("button[title=\"Collection health report\"]"));
    ASSERT_TRUE(wait_dialog("Collection Health"));
    click(find_by_text("[role=\"dialog\"] button", "Scan Folder"));
    // Re-scan appears once the scan has answered, so it marks the end of a scan of thousands of
    // files.
    find_by_text("[role=\"dialog\"] button", "Re-scan", 60s);
    find_by_text("[role=\"dialog\"] button", "Missing NFO (" + std::to_string(missing) + ")");
    Element edition_chip = find_by_text("[role=\"dialog\"] button", "Edition Tag (" + std::to_string(edition) + ")");
    find_by_text("[role=\"dialog\"] button", "Suspected Duplicate (" + std::to_string(duplicate) + ")");
    // The total counts every file in the tree, not only those drawn.
    EXPECT_EQ(execute("return document.querySelector('.zr-health-total .zk-stat-tile__value').textContent;"), "3001");
    EXPECT_GT(count(".zr-issue"), 0u);
    EXPECT_LT(count(".zr-issue"), 60u);
    // Thousands of issues but few rows in the page: the bounds check that only a window of the
    // list is drawn.
    EXPECT_LT(elements(), 5000u);
    save_screenshot("health-long-" + theme);
    if (theme == "dark") {
      click(find_by_text("[role=\"dialog\"] button", "Close"));
      ASSERT_TRUE(wait_dialog("Collection Health", false));
      continue;
    }

    // The chip narrows the records: every row drawn, down to the last, is an edition tag.
    click(edition_chip);
    // The pressed chip shows that the filter has been applied before the list is scrolled.
    ASSERT_TRUE(wait_for("document.querySelector('.zr-health-chips [aria-pressed=\"true\"]')"));
    scroll_to_end(".zk-modal__body", ".zr-issue", edition);
    EXPECT_TRUE(execute("return [...document.querySelectorAll('.zr-issue .zk-chip')].every("
                        "  (c) => c.textContent === 'Edition Tag');")
                    .get<bool>());
    EXPECT_LT(elements(), 5000u);
    save_screenshot("health-long-end-light");

    // The title attribute holds the full path; Json dump quotes it for the attribute selector.
    Element row = find("[role=\"dialog\"] .zr-issue__name[title=" + Json(last_edition).dump() + "]");
    // The row's button comes back as a WebDriver element reference in JSON, whose id is taken from
    // ELEMENT_KEY to click it.
    Json go = execute("return arguments[0].closest('.zr-issue').querySelector('button');", Json::array({row.ref()}));
    EXPECT_EQ(execute("return arguments[0].textContent;", Json::array({go})), "Go to file");
    click(Element{go.at(ELEMENT_KEY).get<std::string>()});
    ASSERT_TRUE(wait_dialog("Collection Health", false));
    // After the dialog closes, the card selected in the main list must be the file of that row,
    // matched by its name alone.
    ASSERT_TRUE(wait_for("(document.querySelector('[role=\"option\"][aria-selected=\"true\"] .pl-card__original') || {})"
                         ".textContent === " +
                         Json(file_name_of(last_edition)).dump()));
  }
}

TEST_F(LongReportsTest, DryRunSummaryOfThousandsCountsAndOpensTheNfoOfARowNearTheEnd) {
  fs::path lib = temp_dir() / "lib";
  // The release group is no part of the title: each half is one TMDB search.
  for (int i = 0; i < 1500; ++i) {
    // Only the release group changes between files, so each title gets one search; i = 1499 gives
    // code "CFR", the last Zodiac name.
    touch(lib / ("Alien.1979.1080p.x264-G" + code(i) + ".mkv"));   // TMDB finds nothing: no NFO
    touch(lib / ("Zodiac.2007.1080p.x264-G" + code(i) + ".mkv"));  // found, with NFO
  }
  // Only Zodiac has a search answer; the details set here, such as runtime 157, are looked for in
  // the NFO later.
  tmdb().set_search("Zodiac", FakeTmdb::search_answer({FakeTmdb::search_result(1949, "Zodiac", "2007-03-02")}));
  tmdb().set_movie(1949, FakeTmdb::movie_details(1949, "Zodiac", "2007-03-02", "A cartoonist hunts a killer.", 157,
                                                 {"Crime", "Drama"}, "David Fincher", {"Jake Gyllenhaal"}, 7.5));
  write_settings({{"tmdb_api_key", "k"}, {"color_mode", "dark"}});
  set_dialog_answers(Json::array({lib.string()}));
  start();
  open_folder(3000);
  click(find(".pl-dryrun .zk-toggle__track"));
  ASSERT_TRUE(wait_for("document.querySelector('.pl-dryrun input').checked"));

  for (std::string theme : {"dark", "light"}) {
    SCOPED_TRACE(theme);
    if (theme == "light") switch_to_light();
    // All cards are selected before Ctrl+Enter, so the summary covers all 3000 files.
    click(find("button[title=\"Select all visible preview cards\"]"));
    press_chord({"Control", "Enter"});
    ASSERT_TRUE(wait_dialog("Dry Run Summary"));
    // Half the files, the Zodiac ones, get an NFO.
    find_by_text("[role=\"dialog\"] span", "3000 files · 1500 with NFO");
    EXPECT_GT(count(".zr-dry-job"), 0u);
    EXPECT_LT(count(".zr-dry-job"), 60u);
    EXPECT_LT(elements(), 5000u);

    // The list's last job: its NFO opens, and the rows around it stay apart.
    scroll_to_end(".zr-dry-list", ".zr-dry-job", 3000);
    // Index 2999 is the last row; its source name is the last Zodiac file, so the Zodiac rows come
    // after the Alien ones.
    Element last = find("[role=\"dialog\"] [data-index=\"2999\"] .zr-dry-job");
    EXPECT_EQ(execute("return arguments[0].querySelector('.zr-dry-job__from').textContent;", Json::array({last.ref()})),
              "Zodiac.2007.1080p.x264-G" + code(1499) + ".mkv");
    EXPECT_EQ(execute("return arguments[0].querySelector('.zr-dry-job__to').textContent;", Json::array({last.ref()})),
              "Zodiac (2007).mkv");
    Json show = execute("return arguments[0].querySelector('.zr-link');", Json::array({last.ref()}));
    EXPECT_EQ(execute("return arguments[0].textContent;", Json::array({show})), "Show NFO");
    click(Element{show.at(ELEMENT_KEY).get<std::string>()});
    Element nfo = find("[role=\"dialog\"] [data-index=\"2999\"] .zr-dry-job__nfo");
    EXPECT_NE(text_of(nfo).find("<title>Zodiac</title>"), std::string::npos) << text_of(nfo);
    EXPECT_NE(text_of(nfo).find("<runtime>157 min</runtime>"), std::string::npos);
    // Opening the NFO makes the row taller, so the list is scrolled to its end again before the
    // layout is checked.
    scroll_to_end(".zr-dry-list", ".zr-dry-job", 3000);
    // Each drawn row begins where the one before it ends (the open one is taller).
    ASSERT_TRUE(wait_for("(() => { const rows = [...document.querySelectorAll('.zr-dry-list [data-index]')]"
                         "  .sort((a, b) => a.dataset.index - b.dataset.index).map((r) => r.getBoundingClientRect());"
                         "  return rows.length > 2 && rows.every((r, i) => i === 0 || Math.abs(r.top - rows[i - 1].bottom) < 1); })()"));
    // Only the row that was clicked has its NFO open.
    EXPECT_EQ(count(".zr-dry-job__nfo"), 1u);
    find_by_text("[role=\"dialog\"] button", "Hide NFO");
    EXPECT_LT(elements(), 5000u);
    save_screenshot("dry-run-long-" + theme);
    click(find_by_text("[role=\"dialog\"] button", "Done"));
    ASSERT_TRUE(wait_dialog("Dry Run Summary", false));
  }
}

// A film whose TMDB title holds a right-to-left override: its NFO text in the dry run and in the NFO panel
// shows the control as a mark, isolated.
TEST_F(LongReportsTest, TheNfoTextOfAFilmWithADirectionControlShowsTheMark) {
  fs::path lib = temp_dir() / "lib";
  touch(lib / "Evil.2001.mkv");
  // The title carries U+202E and the director line U+200F, hence the two marks counted below.
  const std::string title = "Evil\u202Egnp.exe";
  tmdb().set_search("Evil", FakeTmdb::search_answer({FakeTmdb::search_result(666, title, "2001-05-01")}));
  tmdb().set_movie(666, FakeTmdb::movie_details(666, title, "2001-05-01", "A file that is not one.", 95,
                                                {"Thriller"}, "Ann\u200F Other", {"Someone"}, 6.6));
  write_settings({{"tmdb_api_key", "k"}, {"color_mode", "dark"}});
  set_dialog_answers(Json::array({lib.string()}));
  start();
  press_chord({"Control", "o"});
  // One file matched against the fake TMDB must appear in the status before the dry run starts.
  ASSERT_TRUE(wait_for("document.querySelector('[role=\"status\"]')?.textContent === "
                       "'Ready — 1 file found · 1 matched · 0 unmatched'",
                       20s))
      << execute("return document.querySelector('[role=\"status\"]')?.textContent;").dump();
  // A character class of the Unicode direction controls: U+061C, U+200E, U+200F, U+202A to U+202E
  // and U+2066 to U+2069.
  const std::string controls = "/[\\u061c\\u200e\\u200f\\u202a-\\u202e\\u2066-\\u2069]/";
  // What each NFO view shows: [tag of its isolating element, whether a raw control is in it, its text].
  const std::string shown_in = "const c = document.querySelector(arguments[0]);"
                               "return [c.firstElementChild?.tagName, " + controls + ".test(c.textContent), c.textContent];";

  click(find(".pl-dryrun .zk-toggle__track"));
  ASSERT_TRUE(wait_for("document.querySelector('.pl-dryrun input').checked"));
  press_chord({"Control", "Enter"});
  ASSERT_TRUE(wait_dialog("Dry Run Summary"));
  click(find_by_text("[role=\"dialog\"] button", "Show NFO"));
  find("[role=\"dialog\"] .zr-dry-job__nfo");
  Json dry = execute(shown_in, Json::array({"[role=\"dialog\"] .zr-dry-job__nfo"}));
  // The view's first child is a BDI element, and none of the raw controls is in its text.
  EXPECT_EQ(dry[0], "BDI");
  EXPECT_EQ(dry[1], false) << "a direction control reached the NFO text";
  const std::string text = dry[2].get<std::string>();
  // Each control appears as a "<U+...>" mark in place of the raw character.
  EXPECT_NE(text.find("<title>Evil<U+202E>gnp.exe</title>"), std::string::npos) << text;
  EXPECT_NE(text.find("<director>Ann<U+200F> Other</director>"), std::string::npos) << text;
  EXPECT_EQ(execute("return document.querySelectorAll('[role=\"dialog\"] .zr-dry-job__nfo .zk-filename__control')"
                    ".length;"),
            2);
  execute("document.querySelector('[role=\"dialog\"] .zr-dry-job__nfo').scrollIntoView();");
  screenshot_both_themes("dry-run-nfo-control");
  click(find_by_text("[role=\"dialog\"] button", "Done"));
  ASSERT_TRUE(wait_dialog("Dry Run Summary", false));

  click(find_by_label("Show NFO panel"));
  find(".zvn-nfo__code");
  Json panel = execute(shown_in, Json::array({".zvn-nfo__code"}));
  // The NFO panel must show the same isolating element and the same text as the dry run.
  EXPECT_EQ(panel, Json::array({"BDI", false, text}));
  screenshot_both_themes("nfo-panel-control");
}

}  // namespace
}  // namespace zvn::gui
