// The override dialog, the artwork panel and the NFO panel in the real
// window, against the real back end and a loopback TMDB.
#include <sqlite3.h>

#include <algorithm>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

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
    if (!wait_for(expr, 10s)) return "";
    return execute("return document.querySelector('img[alt=\"artwork\"]').src;").get<std::string>();
  }

  double width_of(const std::string& label) {
    return execute("return arguments[0].closest('aside').getBoundingClientRect().width;",
                   Json::array({find_by_label(label).ref()}))
        .get<double>();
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

  ASSERT_TRUE(wait_for("!document.querySelector('[role=dialog]')", 10s));
  ASSERT_TRUE(wait_for("document.querySelector('.pl-card__tmdb')?.textContent === 'TMDB 27'"));
  // The proposed name is still the automatic match's.
  EXPECT_EQ(text_of(find(".pl-card__suggested")), "Heat (1995).mkv");
  for (int i = 0; i < 100 && !stored_correction(corrections_db(), STEM); ++i) std::this_thread::sleep_for(50ms);
  EXPECT_EQ(stored_correction(corrections_db(), STEM), std::optional<std::int64_t>(27));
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
  EXPECT_DOUBLE_EQ(width_of("Resize artwork panel"), std::max(220, std::min(520, inner - 320)));
  drag_handle("Resize artwork panel", inner - 5);
  EXPECT_DOUBLE_EQ(width_of("Resize artwork panel"), 220);
  EXPECT_EQ(execute("return document.body.style.cursor + '|' + document.body.style.getPropertyValue('user-select');"),
            "|");

  click(find_by_label("Show NFO panel"));
  EXPECT_TRUE(wait_for("document.querySelector('.zk-code-block')?.textContent.includes('<tmdbid>949</tmdbid>')"));
  EXPECT_DOUBLE_EQ(width_of("Resize NFO panel"), 320);
  drag_handle("Resize NFO panel", 5);
  EXPECT_DOUBLE_EQ(width_of("Resize NFO panel"), std::max(200, std::min(500, inner - 640)));
  click(find_by_label("Collapse NFO panel"));
  EXPECT_DOUBLE_EQ(width_of("Expand NFO panel"), 40);
  click(find_by_label("Hide NFO panel"));
  click(find_by_label("Show NFO panel"));
  click(find_by_label("Expand NFO panel"));
  EXPECT_DOUBLE_EQ(width_of("Resize NFO panel"), std::max(200, std::min(500, inner - 640)));
}

TEST_F(OverrideTest, CtrlEnterWhileTheOverrideIsOpenRenamesTheSelection) {
  start_with_folder();
  open_override();
  press_chord({"Control", "Enter"});
  const fs::path renamed = temp_dir() / "Heat (1995).mkv";
  for (int i = 0; i < 200 && !fs::exists(renamed); ++i) std::this_thread::sleep_for(50ms);
  EXPECT_TRUE(fs::exists(renamed));
  EXPECT_FALSE(fs::exists(video()));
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

INSTANTIATE_TEST_SUITE_P(Themes, OverrideLooksTest, ::testing::Values("dark", "light"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
}  // namespace zvn::gui
