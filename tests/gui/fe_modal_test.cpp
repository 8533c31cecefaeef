// Dialogs and file names in the real window, with real keyboard and pointer
// input through the driver: the focus stays in an open dialog, only a press
// begun and ended beside the panel closes it, and a name holding direction
// controls cannot reorder what the card shows.
#include <fstream>
#include <set>
#include <thread>

#include "gui/frontend_session.hpp"

namespace zvn::gui {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class ModalTest : public FrontendTest {
 protected:
  void open_settings() {
    click(find_by_label("Settings"));
    find_by_text("[role=dialog] h2", "Settings");
    // The dialog takes the focus as it opens; the walk starts from there.
    ASSERT_TRUE(wait_for("document.querySelector('[role=dialog]').contains(document.activeElement)"));
  }

  // Presses Tab (or Shift+Tab) `times` times; after each the focus must be in the dialog. Returns the
  // focused elements' descriptions in order.
  std::vector<std::string> tab_through(bool backwards, int times) {
    std::vector<std::string> seen;
    for (int i = 0; i < times; ++i) {
      if (backwards)
        press_chord({"Shift", "Tab"});
      else
        press_chord({"Tab"});
      Json where = execute(
          "const a = document.activeElement, d = document.querySelector('[role=dialog]');"
          "return [!!d && d.contains(a), a.tagName + ':' + (a.getAttribute('aria-label') || a.textContent.trim()"
          " || a.getAttribute('placeholder') || '')];");
      EXPECT_TRUE(where[0].get<bool>()) << "press " << i + 1 << " put the focus on " << where[1];
      seen.push_back(where[1].get<std::string>());
    }
    return seen;
  }

  // A press at one place and its release at another, as one pointer gesture.
  void press_and_release(const Json& from, const Json& to) {
    Json pointer = {{"type", "pointer"},
                    {"id", "mouse"},
                    {"parameters", {{"pointerType", "mouse"}}},
                    {"actions", Json::array({from, {{"type", "pointerDown"}, {"button", 0}}, to,
                                             {{"type", "pointerUp"}, {"button", 0}}})}};
    driver().perform_actions(Json::array({pointer}));
  }

  static Json to_corner() {
    return {{"type", "pointerMove"}, {"origin", "viewport"}, {"x", 4}, {"y", 4}, {"duration", 0}};
  }
  static Json to_element(const Element& element) {
    return {{"type", "pointerMove"}, {"origin", element.ref()}, {"x", 0}, {"y", 0}, {"duration", 30}};
  }

  bool dialog_open() { return count("[role=dialog]") == 1; }
};

TEST_F(ModalTest, TabAndShiftTabKeepTheFocusInTheSettingsDialogOnBothTabs) {
  start();
  open_settings();
  std::vector<std::string> forward = tab_through(false, 30);
  // More presses than stops: the walk wrapped, coming back to where it began.
  std::set<std::string> stops(forward.begin(), forward.end());
  EXPECT_LT(stops.size(), forward.size());
  EXPECT_GE(stops.size(), 4u);
  tab_through(true, 30);

  // The other tab has another set of stops.
  click(find_by_text("[role=tab]", "Learned Filters"));
  find_by_text("[role=tab][aria-selected=true]", "Learned Filters");
  tab_through(false, 20);
  tab_through(true, 20);
  EXPECT_TRUE(dialog_open());
}

TEST_F(ModalTest, OnlyAPressBegunAndEndedBesideThePanelClosesIt) {
  start();
  open_settings();
  // Begun beside the panel, released on its title: stays open.
  press_and_release(to_corner(), to_element(find("[role=dialog] h2")));
  std::this_thread::sleep_for(200ms);
  EXPECT_TRUE(dialog_open());
  // Begun on the title, released beside the panel: stays open.
  press_and_release(to_element(find("[role=dialog] h2")), to_corner());
  std::this_thread::sleep_for(200ms);
  EXPECT_TRUE(dialog_open());
  // Both beside it: closes.
  press_and_release(to_corner(), to_corner());
  EXPECT_TRUE(wait_for("!document.querySelector('[role=dialog]')"));
}

TEST_F(ModalTest, AFileNameWithARightToLeftOverrideIsShownIsolatedWithTheControlVisible) {
  const std::string name = "Invoice\u202Efdp.2001.mkv";
  fs::path folder = temp_dir() / "Mail";
  fs::create_directories(folder);
  std::ofstream(folder / name) << "video";
  set_dialog_answers(Json::array({folder.string()}));
  start();
  press_chord({"Control", "o"});
  ASSERT_TRUE(wait_for("document.querySelectorAll('.pl-card').length === 1", 15s));

  Json shown = execute(
      "const card = document.querySelector('.pl-card'), o = card.querySelector('.pl-card__original');"
      "return [o.tagName, o.textContent, /[\\u202a-\\u202e\\u2066-\\u2069]/.test(card.textContent),"
      " getComputedStyle(o).unicodeBidi];");
  EXPECT_EQ(shown[0], "BDI");
  EXPECT_EQ(shown[1], "Invoice<U+202E>fdp.2001.mkv");
  EXPECT_EQ(shown[2], false) << "a direction control reached the card's text";
  EXPECT_EQ(shown[3], "isolate");

  // Drawn in reading order: every character of the names line sits right of the one before
  // (on the same line), so nothing was turned round.
  EXPECT_EQ(characters_out_of_order(execute("return document.querySelector('.pl-card__names');")), "")
      << "characters drawn out of reading order";

  screenshot_both_themes("names-override-control");

  // The override dialog's header names the file the same way.
  double_click(find(".pl-card"));
  Element heading = find("[role=dialog] h2");
  EXPECT_EQ(text_of(heading), "TMDB Override — Invoice<U+202E>fdp.2001.mkv");
  EXPECT_EQ(execute("return document.querySelector('[role=dialog] h2 bdi .zk-filename__control').textContent;"),
            "<U+202E>");
}

}  // namespace
}  // namespace zvn::gui
