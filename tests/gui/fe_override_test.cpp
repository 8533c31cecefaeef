// The override dialog, the artwork panel and the NFO panel in the real
// window, against the real back end and a loopback TMDB.
#include <sqlite3.h>

#include <algorithm>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "gui/frontend_session.hpp"

namespace zvn::gui {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* STEM = "Heat.1995.1080p.BluRay";

// The id stored for `stem` in the corrections database, if any.
std::optional<std::int64_t> stored_correction(const fs::path& db_file, const std::string& stem) {
  if (!fs::exists(db_file)) return std::nullopt;
  sqlite3* db = nullptr;
  std::optional<std::int64_t> out;
  if (sqlite3_open_v2(db_file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT tmdb_id FROM corrections WHERE raw_stem = ?1", -1, &stmt, nullptr) ==
        SQLITE_OK) {
      sqlite3_bind_text(stmt, 1, stem.c_str(), static_cast<int>(stem.size()), SQLITE_TRANSIENT);
      if (sqlite3_step(stmt) == SQLITE_ROW) out = sqlite3_column_int64(stmt, 0);
    }
    sqlite3_finalize(stmt);
  }
  sqlite3_close(db);
  return out;
}

class OverrideTest : public FrontendTest {
 protected:
  fs::path video() const { return temp_dir() / (std::string(STEM) + ".mkv"); }
  // corrections.db lives in the XDG data folder, not in the app's own folder.
  fs::path corrections_db() const { return home().root() / "data" / "zorvane" / "corrections.db"; }

  // One video in a folder, TMDB matching it to Heat (949) and also knowing a
  // second Heat (27); each film has two posters and one backdrop.
  void start_with_folder(const std::string& color_mode = "dark") {
    fs::create_directories(temp_dir());
    std::ofstream(video()) << "video";
    write_settings({{"tmdb_api_key", "e2e-key"}, {"color_mode", color_mode}});
    set_dialog_answers(Json::array({temp_dir().string()}));
    tmdb().set_search(FakeTmdb::search_answer({FakeTmdb::search_result(949, "Heat", "1995-12-15", 7.9),
                                               FakeTmdb::search_result(27, "Heat", "1986-03-07", 5.1)}));
    tmdb().set_movie(949, FakeTmdb::movie_details(949, "Heat", "1995-12-15", "A cop and a thief.", 170,
                                                  {"Crime", "Drama"}, "Michael Mann",
                                                  {"Al Pacino", "Robert De Niro"}, 7.9));
    tmdb().set_images(949, FakeTmdb::images_answer(949, {"/heat-a.png", "/heat-b.png"}, {"/heat-back.png"}));
    tmdb().set_images(27, FakeTmdb::images_answer(27, {"/heat86-a.png", "/heat86-b.png"}, {}));
    start();
    press_chord({"Control", "o"});
    ASSERT_TRUE(wait_for("[...document.querySelectorAll('.pl-card')].some((c) => c.textContent.includes('TMDB 949'))",
                         15s));
  }

  Element card() { return find(".pl-card"); }

  void open_override() {
    double_click(card());
    find_by_text("[role=dialog] h2", std::string("TMDB Override — ") + STEM + ".mkv");
  }

  // The shown artwork's address once it has loaded; empty when it fails to.
  std::string loaded_artwork(const std::string& part) {
    const std::string expr = "(() => { const i = document.querySelector('img[alt=\"artwork\"]');"
                             " return i && i.src.includes('" + part + "') && i.complete && i.naturalWidth > 0; })()";
    if (!wait_for(expr)) return "";
    return execute("return document.querySelector('img[alt=\"artwork\"]').src;").get<std::string>();
  }

  double width_of(const std::string& label) {
    return execute("return arguments[0].closest('aside').getBoundingClientRect().width;",
                   Json::array({find_by_label(label).ref()}))
        .get<double>();
  }

  // The panel's width once the drag or click before has been drawn: it is
  // `expected` within the usual bound, else what it is then.
  double width_becomes(const std::string& label, double expected) {
    wait_for("(() => { const e = [...document.querySelectorAll('[aria-label]')].find("
             "(e) => e.getAttribute('aria-label') === " + Json(label).dump() + ");"
             " return !!e && Math.abs(e.closest('aside').getBoundingClientRect().width - " + Json(expected).dump() +
             ") < 0.01; })()");
    return width_of(label);
  }

  // Polls the corrections database for `stem`'s entry (written after the
  // dialog closed).
  std::optional<std::int64_t> wait_correction(const std::string& stem) {
    poll_until([&] { return stored_correction(corrections_db(), stem).has_value(); }, 15s);
    return stored_correction(corrections_db(), stem);
  }

  // Presses on the handle's centre, moves to the window's x, releases.
  void drag_handle(const std::string& label, int to_x) {
    Element handle = find_by_label(label);
    Json pointer = {{"type", "pointer"},
                    {"id", "mouse"},
                    {"parameters", {{"pointerType", "mouse"}}},
                    {"actions",
                     {{{"type", "pointerMove"}, {"origin", handle.ref()}, {"x", 0}, {"y", 0}, {"duration", 0}},
                      {{"type", "pointerDown"}, {"button", 0}},
                      {{"type", "pointerMove"}, {"origin", "viewport"}, {"x", to_x}, {"y", 200}, {"duration", 50}},
                      {{"type", "pointerUp"}, {"button", 0}}}}};
    driver().perform_actions(Json::array({pointer}));
  }
};

TEST_F(OverrideTest, ApplyShowsTheChosenIdAndStoresTheCorrection) {
  start_with_folder();
  EXPECT_FALSE(loaded_artwork("/w500/heat-a.png").empty()) << "the first poster of 949 did not load";

  open_override();
  Element query = find_by_label("Movie title");
  EXPECT_EQ(execute("return [arguments[0].value, document.activeElement === arguments[0]];",
                    Json::array({query.ref()})),
            Json::array({"Heat", true}));
  EXPECT_EQ(text_of(find_by_text("[role=dialog] p", "Search to find a match.")), "Search to find a match.");
  press_chord({"Enter"});
  click(find_by_text(".zvn-ovr__title", "Heat (1986)"));
  ASSERT_TRUE(wait_for("document.querySelector('.zvn-ovr__result--chosen')?.textContent.includes('1986')"));
  click(find_by_text("[role=dialog] button", "Apply Override"));

  ASSERT_TRUE(wait_for("!document.querySelector('[role=dialog]')"));
  ASSERT_TRUE(wait_for("document.querySelector('.pl-card__tmdb')?.textContent === 'TMDB 27'"));
  // The proposed name is still the automatic match's.
  EXPECT_EQ(text_of(find(".pl-card__suggested")), "Heat (1995).mkv");
  EXPECT_EQ(wait_correction(STEM), std::optional<std::int64_t>(27));
  // The artwork panel follows the chosen film.
  EXPECT_FALSE(loaded_artwork("/w500/heat86-a.png").empty());
}

TEST_F(OverrideTest, ArtworkPagesAndBothPanelsResizeWithinTheirBounds) {
  start_with_folder();
  ASSERT_FALSE(loaded_artwork("/w500/heat-a.png").empty());
  EXPECT_EQ(text_of(find(".zvn-artwork__pos")), "1/2");
  click(find_by_label("Go forward"));
  EXPECT_FALSE(loaded_artwork("/w500/heat-b.png").empty()) << "the second poster did not load";
  EXPECT_EQ(text_of(find(".zvn-artwork__pos")), "2/2");
  click(find_by_text("button", "Backdrops"));
  EXPECT_FALSE(loaded_artwork("/w780/heat-back.png").empty());
  EXPECT_EQ(count(".zvn-artwork__nav"), 0u);
  click(find_by_text("button", "Posters"));
  EXPECT_FALSE(loaded_artwork("/w500/heat-b.png").empty()) << "the poster position was lost";

  const int inner = execute("return window.innerWidth;").get<int>();
  EXPECT_DOUBLE_EQ(width_of("Resize artwork panel"), 300);
  drag_handle("Resize artwork panel", 5);
  EXPECT_DOUBLE_EQ(width_becomes("Resize artwork panel", std::max(220, std::min(520, inner - 320))),
                   std::max(220, std::min(520, inner - 320)));
  drag_handle("Resize artwork panel", inner - 5);
  EXPECT_DOUBLE_EQ(width_becomes("Resize artwork panel", 220), 220);
  EXPECT_EQ(execute("return document.body.style.cursor + '|' + document.body.style.getPropertyValue('user-select');"),
            "|");

  click(find_by_label("Show NFO panel"));
  EXPECT_TRUE(wait_for("document.querySelector('.zk-code-block')?.textContent.includes('<tmdbid>949</tmdbid>')"));
  EXPECT_DOUBLE_EQ(width_of("Resize NFO panel"), 320);
  drag_handle("Resize NFO panel", 5);
  const double nfo_widest = std::max(200, std::min(500, inner - 640));
  EXPECT_DOUBLE_EQ(width_becomes("Resize NFO panel", nfo_widest), nfo_widest);
  click(find_by_label("Collapse NFO panel"));
  EXPECT_DOUBLE_EQ(width_becomes("Expand NFO panel", 40), 40);
  click(find_by_label("Hide NFO panel"));
  click(find_by_label("Show NFO panel"));
  click(find_by_label("Expand NFO panel"));
  EXPECT_DOUBLE_EQ(width_becomes("Resize NFO panel", nfo_widest), nfo_widest);
}

TEST_F(OverrideTest, CtrlEnterWhileTheOverrideIsOpenRenamesTheSelection) {
  start_with_folder();
  open_override();
  press_chord({"Control", "Enter"});
  const fs::path renamed = temp_dir() / "Heat (1995).mkv";
  EXPECT_TRUE(poll_until([&] { return fs::exists(renamed); }, 20s));
  EXPECT_FALSE(fs::exists(video()));
}

// The dialog is opened on one file of a folder and the list is replaced while it is open.
class OverrideListTest : public OverrideTest {
 protected:
  static constexpr const char* HEAT = "Heat.1995.720p.mkv";
  // The titles the program searches for B's files.
  static constexpr const char* B_QUERIES[] = {"Beta", "Gamma", "Zeta"};

  fs::path make_folder(const std::string& name, const std::vector<std::string>& files) {
    fs::path folder = temp_dir() / name;
    fs::create_directories(folder);
    for (const auto& file : files) std::ofstream(folder / file) << "video";
    return folder;
  }

  // Folders A and B, the folder picker answering `picks` of them in turn, A opened; TMDB knows only Heat
  // (949 first, then the 1986 one, 27).
  // With `hold_b`, B's searches wait until the test releases them. The program
  // gives up on a file's lookup after five seconds, so B's list comes after
  // fifteen at the latest, time enough for a busy machine to open the dialog.
  void start_with_folders(const std::vector<char>& picks, bool hold_b = false) {
    folder_a = make_folder("A", {HEAT, "Rocky.II.1979.mkv", "Alpha.2001.mkv"});
    folder_b = make_folder("B", {"Beta.2002.mkv", "Gamma.2003.mkv", "Zeta.2004.mkv"});
    write_settings({{"tmdb_api_key", "e2e-key"}});
    Json answers = Json::array();
    for (char pick : picks) answers.push_back((pick == 'A' ? folder_a : folder_b).string());
    set_dialog_answers(answers);
    tmdb().set_search("Heat", FakeTmdb::search_answer({FakeTmdb::search_result(949, "Heat", "1995-12-15", 7.9),
                                                       FakeTmdb::search_result(27, "Heat", "1986-03-07", 5.1)}));
    if (hold_b) {
      for (const char* query : B_QUERIES) tmdb().hold_search(query);
    }
    start();
    open_next_folder("Alpha.2001.mkv");
  }

  // Ctrl+O with the next canned folder; waits for the list that holds `first`.
  void open_next_folder(const std::string& first) {
    press_chord({"Control", "o"});
    ASSERT_TRUE(wait_listed(first));
  }

  bool wait_listed(const std::string& name) {
    return wait_for("[...document.querySelectorAll('.pl-card__original')].some((e) => e.textContent === " +
                        Json(name).dump() + ") && document.querySelector('[role=status]').textContent.startsWith('Ready')",
                    20s);
  }

  // Double-clicks Heat's card and searches with the query the dialog starts with.
  void open_heat_and_search() {
    double_click(find_by_text(".pl-card__original", HEAT));
    find_by_text("[role=dialog] h2", std::string("TMDB Override — ") + HEAT);
    press_chord({"Enter"});
    find_by_text(".zvn-ovr__title", "Heat (1986)");
  }

  std::string header() { return text_of(find("[role=dialog] h2")); }

  bool apply_enabled() {
    return execute("const b = [...document.querySelectorAll('[role=dialog] button')].find("
                   "(b) => b.textContent === 'Apply Override'); return !!b && !b.disabled;") == true;
  }

  // The TMDB ids the cards show, as "file=id".
  std::vector<std::string> shown_ids() {
    return execute("return [...document.querySelectorAll('.pl-card')].filter((c) => c.querySelector('.pl-card__tmdb'))"
                   ".map((c) => c.querySelector('.pl-card__original').textContent + '=' +"
                   " c.querySelector('.pl-card__tmdb').textContent);")
        .get<std::vector<std::string>>();
  }

  // Another folder in place of the dialog's: it keeps its file and can apply nothing.
  void expect_bound_to_heat_with_apply_off() {
    EXPECT_EQ(header(), std::string("TMDB Override — ") + HEAT);
    EXPECT_EQ(execute("return document.querySelector('[role=dialog] input').value;"), "Heat");
    EXPECT_EQ(count(".zvn-ovr__result"), 2u);
    EXPECT_EQ(text_of(find(".zvn-ovr__gone")), "This file is no longer in the list.");
    EXPECT_FALSE(apply_enabled());
    // Even a click that reaches the button does nothing.
    execute("[...document.querySelectorAll('[role=dialog] button')].find((b) => b.textContent === 'Apply Override')"
            ".click();");
    EXPECT_EQ(header(), std::string("TMDB Override — ") + HEAT);
    EXPECT_EQ(shown_ids(), std::vector<std::string>{});
    press_chord({"Escape"});
    ASSERT_TRUE(wait_for("!document.querySelector('[role=dialog]')"));
    EXPECT_EQ(shown_ids(), std::vector<std::string>{});
    for (const char* stem : {"Gamma.2003", "Heat.1995.720p"}) {
      EXPECT_EQ(stored_correction(corrections_db(), stem), std::nullopt) << stem;
    }
  }

  fs::path folder_a, folder_b;
};

TEST_F(OverrideListTest, AnotherFolderOpenedWhileTheDialogIsOpenLeavesItOnItsFileWithApplyOff) {
  start_with_folders({'A', 'B'});
  EXPECT_EQ(shown_ids(), std::vector<std::string>{std::string(HEAT) + "=TMDB 949"});
  open_heat_and_search();
  open_next_folder("Gamma.2003.mkv");
  screenshot_both_themes("override-file-gone");
  expect_bound_to_heat_with_apply_off();
}

// The dialog is opened on A's card while B still waits for TMDB; B then replaces the list.
TEST_F(OverrideListTest, AnotherFolderArrivingAfterTheDialogOpenedLeavesItOnItsFileWithApplyOff) {
  start_with_folders({'A', 'B'}, true);
  press_chord({"Control", "o"});
  ASSERT_TRUE(wait_for("document.querySelector('[role=status]').textContent === 'Looking up titles on TMDB…'"));
  open_heat_and_search();
  ASSERT_EQ(execute("return document.querySelector('[role=status]').textContent;"), "Looking up titles on TMDB…")
      << "folder B arrived before the dialog was ready";
  for (const char* query : B_QUERIES) tmdb().release_search(query);
  ASSERT_TRUE(wait_listed("Gamma.2003.mkv"));
  expect_bound_to_heat_with_apply_off();
}

// The same folder again with a file more that comes before Heat: Apply reaches Heat's entry.
TEST_F(OverrideListTest, TheSameFolderRescannedWithAFileMoreAppliesToTheEntryOfThatFile) {
  start_with_folders({'A', 'A'});
  open_heat_and_search();
  std::ofstream(folder_a / "Aaron.2000.mkv") << "video";
  open_next_folder("Aaron.2000.mkv");

  EXPECT_EQ(header(), std::string("TMDB Override — ") + HEAT);
  EXPECT_EQ(count(".zvn-ovr__gone"), 0u);
  click(find_by_text(".zvn-ovr__title", "Heat (1986)"));
  ASSERT_TRUE(wait_for("document.querySelector('.zvn-ovr__result--chosen')?.textContent.includes('1986')"));
  ASSERT_TRUE(apply_enabled());
  click(find_by_text("[role=dialog] button", "Apply Override"));
  ASSERT_TRUE(wait_for("!document.querySelector('[role=dialog]')"));

  EXPECT_EQ(shown_ids(), std::vector<std::string>{std::string(HEAT) + "=TMDB 27"});
  EXPECT_EQ(wait_correction("Heat.1995.720p"), std::optional<std::int64_t>(27));
  EXPECT_EQ(stored_correction(corrections_db(), "Alpha.2001"), std::nullopt);
}

class OverrideLooksTest : public OverrideTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(OverrideLooksTest, DialogAndPanels) {
  const std::string theme = GetParam();
  start_with_folder(theme);
  ASSERT_FALSE(loaded_artwork("/w500/heat-a.png").empty());
  // The navigation row sits below the poster in the panel's own scroll.
  execute("document.querySelector('.zvn-artwork__nav').scrollIntoView();");
  save_screenshot("override-artwork-" + theme);
  click(find_by_label("Show NFO panel"));
  ASSERT_TRUE(wait_for("document.querySelector('.zk-code-block')"));
  save_screenshot("override-panels-" + theme);
  click(find_by_label("Collapse NFO panel"));
  find_by_label("Expand NFO panel");
  save_screenshot("override-nfo-collapsed-" + theme);
  click(find_by_label("Expand NFO panel"));

  open_override();
  press_chord({"Enter"});
  find_by_text(".zvn-ovr__title", "Heat (1986)");
  save_screenshot("override-dialog-" + theme);
  press_chord({"Escape"});
  ASSERT_TRUE(wait_for("!document.querySelector('[role=dialog]')"));

  // No film: the empty states of both panels.
  click(find_by_text("button", "Clear"));
  ASSERT_TRUE(wait_for("document.body.textContent.includes('Select an entry')"));
  save_screenshot("override-panels-empty-" + theme);
}

// A film title holding a right-to-left override is drawn isolated, the control as a mark, in reading order.
TEST_P(OverrideLooksTest, AResultTitleWithADirectionControlShowsTheMark) {
  const std::string theme = GetParam();
  start_with_folder(theme);
  tmdb().set_search(FakeTmdb::search_answer({FakeTmdb::search_result(666, "Evil\u202Egnp.exe", "2001-05-01", 6.6),
                                             FakeTmdb::search_result(949, "Heat", "1995-12-15", 7.9)}));
  open_override();
  press_chord({"Enter"});
  Element title = find_by_text(".zvn-ovr__title", "Evil<U+202E>gnp.exe (2001)");
  Json shown = execute(
      "const t = arguments[0], d = document.querySelector('[role=dialog]');"
      "return [t.tagName, getComputedStyle(t).unicodeBidi, t.querySelector('.zk-filename__control')?.textContent,"
      " /[\\u061c\\u200e\\u200f\\u202a-\\u202e\\u2066-\\u2069]/.test(d.textContent)];",
      Json::array({title.ref()}));
  EXPECT_EQ(shown, Json::array({"BDI", "isolate", "<U+202E>", false}));

  // Every character of the row sits right of the one before it: nothing was turned round.
  EXPECT_EQ(characters_out_of_order(title.ref()), "") << "characters drawn out of reading order";
  save_screenshot("override-control-title-" + theme);

  // The chosen film is the one applied, mark or not.
  click(find_by_text("[role=dialog] button", "Apply Override"));
  ASSERT_TRUE(wait_for("!document.querySelector('[role=dialog]')"));
  EXPECT_TRUE(wait_for("document.querySelector('.pl-card__tmdb')?.textContent === 'TMDB 666'"));
}

INSTANTIATE_TEST_SUITE_P(Themes, OverrideLooksTest, ::testing::Values("dark", "light"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
}  // namespace zvn::gui
