// The settings dialog and the report dialogs in the real window, against the
// real back end: what they save and change on disk, and how they look.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <thread>

#include "gui/frontend_session.hpp"
#include "gui/webdriver.hpp"

namespace zvn::gui {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;


// Page-side helpers: elements by their visible text or label, typing the way
// React sees it (the native value setter, then an input event).
constexpr const char* HELPERS = R"JS(
window.__zt = {
  visible(el) { return !!(el && el.getClientRects().length); },
  byText(selector, text, within) {
    const root = within ? document.querySelector(within) : document;
    if (!root) return null;
    return [...root.querySelectorAll(selector)].find((el) => el.textContent.trim() === text && this.visible(el)) || null;
  },
  dialog(title) {
    return [...document.querySelectorAll('[role="dialog"]')].find((d) => {
      const h = d.querySelector("h2");
      return h && h.textContent.trim() === title;
    }) || null;
  },
  rowOf(word) {
    return [...document.querySelectorAll(".zk-word-row")].find(
      (r) => r.querySelector(".zk-word-row__word").textContent === word) || null;
  },
  type(el, text) {
    const proto = el instanceof HTMLSelectElement ? HTMLSelectElement.prototype : HTMLInputElement.prototype;
    Object.getOwnPropertyDescriptor(proto, "value").set.call(el, text);
    el.dispatchEvent(new Event(el instanceof HTMLSelectElement ? "change" : "input", { bubbles: true }));
  },
};
)JS";

// A fixture of its own: start() is called by each test, not by SetUp. Files can be written into
// the home before the first start, and a second start reuses the same home. TearDown reports a
// failure before the driver goes, while its log is still there.
class DialogsTest : public ::testing::Test {
 protected:
  void TearDown() override {
    if (HasFailure()) report_failed_test(home_);
    driver_.reset();
  }

  // The learned-data file sits in the home folder under root/"home". Settings sit in the program's
  // data folder.
  fs::path home_folder() const { return home_.root() / "home"; }
  fs::path learned_file() const { return home_folder() / ".zorvane_learned.json"; }
  fs::path settings_file() const { return home_.data_folder() / "settings.json"; }

  // The data folder is created first because it may not exist before the program's first run.
  void write_settings(const Json& settings) {
    fs::create_directories(home_.data_folder());
    std::ofstream(settings_file()) << settings.dump();
  }

  fs::path opener_log() const { return home_.root() / "opener.log"; }

  // Starts (or starts again, on the same home) with the seams pointed at a closed loopback port.
  void start() {
    // The old driver is reset before a new one is built, so the earlier program has ended before
    // the next starts on the same files.
    driver_.reset();
    // Each outside service (TMDB, images, model server, crash reports) points at port 9 on
    // 127.0.0.1. No test here reaches a real service.
    const std::string nowhere = "http://127.0.0.1:9";
    driver_ = std::make_unique<WebDriver>(home_, std::vector<std::string>{},
                                          std::map<std::string, std::string>{
                                              {"ZVN_OPENER_LOG", opener_log().string()},
                                              {"ZVN_TMDB_API_BASE", nowhere + "/3"},
                                              {"ZVN_TMDB_IMAGE_BASE", nowhere + "/t/p"},
                                              {"ZVN_MODEL_SERVER_BASE", nowhere},
                                              {"ZVN_CRASH_ENDPOINT", nowhere + "/crash"},
                                          });
    // The page sets data-ready to 'ok' on <html> when it is up; up to 40 s is allowed. HELPERS
    // must be installed again after each start, because the page is new.
    wait_until("document.documentElement.dataset.ready === 'ok'", "the page never marked itself ready", 40s);
    driver_->execute(HELPERS);
  }

  // Each entry of `args` is handed to the script as arguments[i].
  Json run(const std::string& script, const Json& args = Json::array()) { return driver_->execute(script, args); }

  // Polls a page expression until it is truthy; a time-out ends the test.
  void wait_until(const std::string& expression, const std::string& what, std::chrono::milliseconds timeout = 15s) {
    // The deadline is checked after each evaluation, so the expression gets at least one try.
    // Polls are 30 ms apart.
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      // The !!() wrapper turns any truthy value into true. Only a JSON true ends the wait.
      Json value = driver_->execute("return !!(" + expression + ");");
      if (value == true) return;
      if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("timed out waiting for " + what);
      std::this_thread::sleep_for(30ms);
    }
  }

  // A real click (pointer events through the driver) on the element a script
  // returns; found again when a re-render replaced it in between.
  void click_found(const std::string& script, const Json& args, const std::string& what) {
    // `attempt` counts every pass. A missing element is looked for up to 100 times, 30 ms apart. A
    // click that throws is retried only until attempt reaches 5, 50 ms apart, and then the test
    // fails with a diagnosis.
    for (int attempt = 0;; ++attempt) {
      Json found;
      try {
        found = run(script, args);
      } catch (const std::exception&) {
        // A node replaced while the driver wraps it: look again.
        if (attempt >= 100) throw;
      }
      // A null or any result without a WebDriver element reference means the element is not there
      // yet.
      if (!found.is_object() || !found.contains(ELEMENT_KEY)) {
        if (attempt >= 100) throw std::runtime_error("no element: " + what);
        std::this_thread::sleep_for(30ms);
        continue;
      }
      try {
        // The driver's own scrolling leaves an element at the bottom of the dialog's body under its footer.
        run("arguments[0].scrollIntoView({ block: 'center' });", Json::array({found}));
        driver_->click(found.at(ELEMENT_KEY).get<std::string>());
        return;
      } catch (const std::exception& e) {
        if (attempt >= 5) {
          // When giving up, this reports the element's rectangle, the viewport size and up to 200
          // characters of the element at its centre. That element is usually whatever covers it.
          Json hit = run("const r = arguments[0].getBoundingClientRect();"
                         "const el = document.elementFromPoint(r.x + r.width / 2, r.y + r.height / 2);"
                         "return [JSON.stringify(r), innerWidth, innerHeight, el && el.outerHTML.slice(0, 200)];",
                         Json::array({found}));
          throw std::runtime_error("clicking " + what + ": " + e.what() + " " + hit.dump());
        }
        std::this_thread::sleep_for(50ms);
      }
    }
  }

  // An empty `within` becomes null in the script, and then the whole document is searched.
  void click_button(const std::string& text, const std::string& within = "") {
    std::string selector = "button";
    click_found("return __zt.byText(arguments[0], arguments[1], arguments[2] || null);",
                Json::array({selector, text, within}), "button " + text);
  }

  // The row is the one whose word cell equals `word` exactly. The button is matched by its trimmed
  // text within that row.
  void click_word_button(const std::string& word, const std::string& text) {
    click_found("const r = __zt.rowOf(arguments[0]);"
                "return r ? [...r.querySelectorAll('button')].find((b) => b.textContent.trim() === arguments[1]) || null"
                " : null;",
                Json::array({word, text}), text + " of " + word);
  }

  // The Settings button is found by its title attribute, which also names its shortcut.
  void open_settings() {
    click_found("return document.querySelector('button[title=\"Settings (Ctrl+S)\"]');", Json::array(),
                "the Settings button");
    wait_until("__zt.dialog('Settings')", "the settings dialog");
  }

  // Every word action loads the lists again, which shows "Loading..." in
  // their place meanwhile: a state is only there once that is over.
  void wait_lists(const std::string& expression, const std::string& what) {
    // The loading marker must be gone in the same evaluation as the check, so a list about to be
    // reloaded cannot satisfy it.
    wait_until("!document.querySelector('.zs-loading') && (" + expression + ")", what);
  }

  void wait_text(const std::string& text, const std::string& selector = "*") {
    // Json::dump turns both strings into quoted, escaped JS literals. For example, Pending Review
    // (2) becomes "Pending Review (2)" inside the expression.
    wait_until("__zt.byText(" + Json(selector).dump() + ", " + Json(text).dump() + ")", "the text " + text);
  }

  Json learned() {
    // Empty text gives an empty object, so the tests' conditions run against no keys rather than
    // failing to parse.
    std::string text = read_file(learned_file());
    return text.empty() ? Json::object() : Json::parse(text);
  }

  static bool holds(const Json& list, const std::string& word) {
    // A word counts only when an element equals it as a JSON string.
    return std::find(list.begin(), list.end(), Json(word)) != list.end();
  }

  // Waits for the learned-data file to satisfy a test (commands write it before answering).
  template <typename Test>
  void wait_learned(Test test, const std::string& what) {
    // The file is reread every 30 ms for up to 15 s. A timeout shows the file's last content.
    auto deadline = std::chrono::steady_clock::now() + 15s;
    while (!test(learned())) {
      if (std::chrono::steady_clock::now() > deadline) {
        throw std::runtime_error("the learned-data file never showed " + what + ":\n" + read_file(learned_file()));
      }
      std::this_thread::sleep_for(30ms);
    }
  }

  void screenshot(const std::string& name) {
    // settle() runs first, so the picture shows the finished render.
    driver_->settle();
    fs::path dir = fs::path(ZVN_GUI_OUTPUT_DIR) / "screenshots";
    fs::create_directories(dir);
    std::ofstream(dir / (name + ".png"), std::ios::binary) << driver_->screenshot_png();
  }

  void set_theme(const std::string& label) {
    click_button(label);
    // Only the label "Light" waits for the light class. Any other label waits for dark.
    std::string cls = label == "Light" ? "light" : "dark";
    wait_until("document.documentElement.classList.contains('" + cls + "')", "the " + cls + " theme");
  }

  TestHome home_;
  std::unique_ptr<WebDriver> driver_;
};

TEST_F(DialogsTest, SavedSettingsReachTheStoreFileAndComeBackAfterARestart) {
  // The seeded file holds an image limit that matches no option, a Plex server and a key the
  // program does not know. The assertions after Save check what happens to each of them.
  write_settings({{"tmdb_api_key", ""},
                  {"tmdb_image_limit", 75},
                  {"naming_pattern", "{title} ({year})"},
                  {"generate_nfo", false},
                  {"media_server", {{"server_type", "plex"}, {"url", "http://127.0.0.1:9"}, {"token", "t"}}},
                  {"color_mode", "dark"},
                  {"crash_diagnostics_enabled", false},
                  {"someone_elses_key", 7}});
  start();
  open_settings();
  wait_until("document.getElementById('zs-pattern').value === '{title} ({year})'", "the loaded form");
  screenshot("settings-general-dark");

  // Both values are typed with blanks around them. The saved file must hold them trimmed.
  run("__zt.type(document.getElementById('zs-tmdb-key'), '  my-key  ');"
      "__zt.type(document.getElementById('zs-pattern'), '  {year} - {title}  ');");
  // The preview fills the pattern with a sample film, so "{year} - {title}" shows "2010 -
  // Inception".
  wait_until("document.querySelector('.zs-preview').textContent.includes('2010 - Inception')", "the pattern preview");
  // The NFO switch starts off, as seeded, so one click turns it on.
  click_found("return __zt.dialog('Settings').querySelector('.zk-toggle__track');", Json::array(), "the NFO switch");
  set_theme("Light");
  screenshot("settings-general-light");
  click_button("Save");
  wait_until("!__zt.dialog('Settings')", "the dialog to close after Save");

  Json stored = Json::parse(read_file(settings_file()));
  EXPECT_EQ(stored["tmdb_api_key"], "my-key");
  // 75 is not one of the image-limit options, yet it must be kept.
  EXPECT_EQ(stored["tmdb_image_limit"], 75) << "a count that is none of the options survives a save";
  EXPECT_EQ(stored["naming_pattern"], "{year} - {title}");
  EXPECT_EQ(stored["generate_nfo"], true);
  // The Plex server seeded above must be null after the save, and the unknown key must keep its
  // value.
  EXPECT_TRUE(stored["media_server"].is_null());
  EXPECT_EQ(stored["color_mode"], "light");
  EXPECT_EQ(stored["crash_diagnostics_enabled"], false);
  EXPECT_EQ(stored["someone_elses_key"], 7);
  EXPECT_TRUE(run("return document.documentElement.classList.contains('light');").get<bool>());

  // A second start on the same home: the light class must already be on <html> when the page is
  // ready, before any dialog opens.
  start();
  EXPECT_TRUE(run("return document.documentElement.classList.contains('light');").get<bool>());
  open_settings();
  wait_until("document.getElementById('zs-tmdb-key').value === 'my-key'", "the saved key after a restart");
  EXPECT_EQ(run("return document.getElementById('zs-pattern').value;"), "{year} - {title}");
  EXPECT_EQ(run("return __zt.dialog('Settings').querySelector('.zk-toggle input').checked;"), true);
  EXPECT_EQ(run("return __zt.byText('button', 'Light').getAttribute('aria-pressed');"), "true");

  // A preview of Dark, then Cancel: the saved theme comes back.
  set_theme("Dark");
  click_button("Cancel");
  wait_until("!__zt.dialog('Settings') && document.documentElement.classList.contains('light')",
             "the saved light theme after Cancel");
}

// The file is written before start(), so the program reads it on loading. grp is both pending and
// active, and keep is only protected.
TEST_F(DialogsTest, LearnedFilterActionsChangeTheLearnedDataFile) {
  {
    std::ofstream out(learned_file());
    out << Json{{"candidates", {{"grp", 2}, {"amzn", 4}, {"yify", 3}}},
                {"active", {"yify", "grp"}},
                {"protected", {"keep"}},
                {"pending", {"grp", "amzn"}},
                {"dismissed", Json::array()}}
               .dump();
  }
  start();
  open_settings();
  click_button("Learned Filters");
  wait_text("Pending Review (2)", "h3");
  wait_until("document.querySelector('[role=\"tab\"][aria-selected=\"true\"]').textContent === 'Learned Filters'",
             "the Learned Filters tab marked selected");
  // grp is both pending and active: listed under Pending Review only.
  EXPECT_EQ(run("return document.querySelectorAll('.zk-word-row').length;"), 4);
  wait_text("Active Filters (1)", "h3");
  screenshot("settings-filters-dark");

  // Each action is checked first in the file, then in the lists shown on the page.
  click_word_button("grp", "Approve");
  wait_learned([](const Json& d) { return !holds(d["pending"], "grp") && holds(d["active"], "grp"); }, "grp approved");
  wait_text("Active Filters (2)", "h3");

  click_word_button("amzn", "Dismiss");
  // Dismissing a word files it as dismissed and also removes its candidate count.
  wait_learned([](const Json& d) { return holds(d["dismissed"], "amzn") && !d["candidates"].contains("amzn"); },
               "amzn dismissed");
  wait_lists("!__zt.byText('h3', 'Pending Review (1)') && !__zt.rowOf('amzn')", "Pending Review to go");

  // Protecting an active word takes it out of the active list.
  click_word_button("yify", "Protect");
  wait_learned([](const Json& d) { return holds(d["protected"], "yify") && !holds(d["active"], "yify"); },
               "yify protected");
  wait_text("Protected (2)", "h3");

  // The word is typed with blanks and added with Enter. The file must hold "YTS" trimmed, with its
  // case kept.
  run("__zt.type(document.querySelector('input[placeholder=\"Add a word...\"]'), '  YTS  ');");
  run("document.querySelector('input[placeholder=\"Add a word...\"]').dispatchEvent("
      "new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));");
  wait_learned([](const Json& d) { return holds(d["active"], "YTS"); }, "YTS added");
  wait_until("__zt.rowOf('YTS') && document.querySelector('input[placeholder=\"Add a word...\"]').value === ''",
             "YTS listed and the field emptied");

  click_word_button("YTS", "Remove");
  // Removing a word clears it from both the active list and the candidates.
  wait_learned([](const Json& d) { return !holds(d["active"], "YTS") && !d["candidates"].contains("YTS"); },
               "YTS removed");
  wait_lists("!__zt.rowOf('YTS')", "YTS to leave the list");

  click_word_button("keep", "Unprotect");
  wait_learned([](const Json& d) { return !holds(d["protected"], "keep"); }, "keep unprotected");
  wait_lists("!__zt.rowOf('keep')", "keep to leave the list");

  // The theme is switched from the General tab. Back on Learned Filters only yify is left under
  // Protected, since keep was unprotected.
  click_button("General");
  set_theme("Light");
  click_button("Learned Filters");
  wait_text("Protected (1)", "h3");
  screenshot("settings-filters-light");
}

// Both themes are checked in one run: first dark, the default, then light after saving it through
// Settings.
TEST_F(DialogsTest, StatisticsAndLogDialogsInBothThemes) {
  start();
  for (std::string theme : {"dark", "light"}) {
    if (theme == "light") {
      open_settings();
      set_theme("Light");
      click_button("Save");
      wait_until("!__zt.dialog('Settings')", "the settings dialog to close");
    }
    click_found("return document.querySelector('button[title=\"View rename statistics\"]');", Json::array(), "Stats");
    wait_until("__zt.dialog('Rename Statistics')", "the statistics dialog");
    // With no renames yet, the rate shows 0% and there is no outcome breakdown.
    EXPECT_TRUE(run("return !!__zt.byText('span', '0%');").get<bool>());
    EXPECT_FALSE(run("return !!__zt.byText('span', 'Outcome Breakdown');").get<bool>());
    screenshot("stats-" + theme);
    // The statistics dialog closes on Escape; the log closes through the Close button in its
    // footer.
    run("document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));");
    wait_until("!__zt.dialog('Rename Statistics')", "Escape to close the statistics");

    click_found("return document.querySelector('button[title=\"View operation log\"]');", Json::array(), "Log");
    wait_until("__zt.dialog('Operation Log')", "the log dialog");
    EXPECT_TRUE(run("return !!__zt.byText('span', 'No operations logged yet.');").get<bool>());
    screenshot("log-" + theme);
    click_button("Close", ".zk-modal__footer");
    wait_until("!__zt.dialog('Operation Log')", "Close to close the log");
  }
}

// The shared fixture: a fake TMDB on loopback, file-picker answers, the opener log.
class ReportsTest : public FrontendTest {
 protected:
  // The fake TMDB knows one film, matched by a file named for it.
  void serve_blade_runner() {
    // The fake TMDB answers a search for "Blade Runner" with id 78. The details give a 117-minute
    // runtime, which the dry-run NFO shows as "117 min".
    tmdb().set_search("Blade Runner", FakeTmdb::search_answer({FakeTmdb::search_result(78, "Blade Runner", "1982-06-25")}));
    tmdb().set_movie(78, FakeTmdb::movie_details(78, "Blade Runner", "1982-06-25", "A blade runner must pursue replicants.",
                                                 117, {"Science Fiction", "Drama"}, "Ridley Scott",
                                                 {"Harrison Ford", "Rutger Hauer", "Sean Young"}, 7.9));
  }

  void touch(const fs::path& file) {
    fs::create_directories(file.parent_path());
    // The videos are only the word "video" in a file; only their names matter to the scan.
    std::ofstream(file) << "video";
  }

  // With open = false the expression is negated, so this waits until no dialog has that title.
  bool wait_dialog(const std::string& title, bool open = true) {
    return wait_for(std::string(open ? "" : "!") +
                    "[...document.querySelectorAll('[role=\"dialog\"] h2')].some((h) => h.textContent.trim() === " +
                    Json(title).dump() + ")");
  }

  // The card of the preview list showing this file name.
  std::string card_selected(const std::string& name) {
    // Returns the card's aria-selected value, or "missing" when no card shows that name.
    Json value = execute(
        "const card = [...document.querySelectorAll('[role=\"option\"]')].find("
        "  (c) => c.querySelector('.pl-card__original').textContent === arguments[0]);"
        "return card ? card.getAttribute('aria-selected') : 'missing';",
        Json::array({name}));
    return value.get<std::string>();
  }

  void click_card(const std::string& name) {
    click(find_by_text(".pl-card__original", name));
    // Passes only when exactly one card is selected and it is this one.
    ASSERT_TRUE(wait_for("(() => { const on = [...document.querySelectorAll('[role=\"option\"][aria-selected=\"true\"]')];"
                         " return on.length === 1 && on[0].querySelector('.pl-card__original').textContent === " +
                         Json(name).dump() + "; })()"));
  }

  // The theme goes through Save, so it persists and the loaded entries are previewed again.
  void switch_theme(const std::string& label) {
    click(find("button[title=\"Settings (Ctrl+S)\"]"));
    ASSERT_TRUE(wait_dialog("Settings"));
    click(find_by_text("[role=\"dialog\"] button", label));
    click(find_by_text("[role=\"dialog\"] button", "Save"));
    ASSERT_TRUE(wait_dialog("Settings", false));
    // Saving with entries loaded previews them again; the tool bar is disabled until it ends.
    ASSERT_TRUE(wait_for("!document.querySelector('button[title=\"Collection health report\"]').disabled", 20s));
  }
};

// The link must reach the opener seam as one logged address and leave the page where it was.
TEST_F(ReportsTest, TheKeyLinkReachesTheOpenerAndThePageStays) {
  start();
  std::string page = execute("return location.href;");
  press_chord({"Control", "s"});
  ASSERT_TRUE(wait_dialog("Settings"));
  click(find_by_text("a", "Get a free key"));
  ASSERT_TRUE(poll_until([&] { return !opener_log().empty(); }, 20s)) << "the link never reached the opener";
  ASSERT_EQ(opener_log().size(), 1u);
  EXPECT_NE(opener_log()[0].find("https://www.themoviedb.org/settings/api"), std::string::npos) << opener_log()[0];
  EXPECT_EQ(execute("return location.href;"), page);
  EXPECT_TRUE(wait_dialog("Settings")) << "the dialog stays open";
}

// Expected findings: Blade Runner lacks an .nfo; the IMAX copy has an edition tag; the IMAX copy
// and Alien.1979 are a suspected duplicate pair. That makes 4 issues.
TEST_F(ReportsTest, HealthReportScansARealTreeAndGoToFileSelectsTheCard) {
  fs::path lib = temp_dir() / "lib";
  touch(lib / "Heat.1995.mkv");
  touch(lib / "Heat.1995.nfo");
  touch(lib / "Blade.Runner.1982.mkv");  // no .nfo
  touch(lib / "Alien.1979.mkv");
  touch(lib / "Alien.1979.nfo");
  touch(lib / "extra" / "Alien 1979 IMAX.mkv");  // edition tag, and a duplicate of Alien.1979
  touch(lib / "extra" / "Alien 1979 IMAX.nfo");
  write_settings({{"tmdb_api_key", "k"}, {"color_mode", "dark"}});
  serve_blade_runner();
  // The single dialog answer is the library folder, taken by the page's own Browse Folder
  // (Ctrl+O).
  set_dialog_answers(Json::array({lib.string()}));
  start();
  press_chord({"Control", "o"});
  ASSERT_TRUE(wait_for("document.querySelectorAll('[role=\"option\"]').length === 3", 20s));
  click_card("Heat.1995.mkv");

  for (std::string theme : {"dark", "light"}) {
    SCOPED_TRACE(theme);
    if (theme == "light") switch_theme("Light");

    click(find("button[title=\"Collection health report\"]"));
    ASSERT_TRUE(wait_dialog("Collection Health"));
    // Opening the report starts nothing.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(count(".zr-issue"), 0u);
    click(find_by_text("[role=\"dialog\"] button", "Scan Folder"));
    find_by_text("[role=\"dialog\"] button", "Re-scan");
    find_by_text("[role=\"dialog\"] button", "Missing NFO (1)");
    find_by_text("[role=\"dialog\"] button", "Edition Tag (1)");
    find_by_text("[role=\"dialog\"] button", "Suspected Duplicate (2)");
    EXPECT_EQ(execute("return document.querySelector('.zr-health-total .zk-stat-tile__value').textContent;"), "4");
    EXPECT_EQ(count(".zr-issue"), 4u);
    save_screenshot("health-" + theme);

    // One click on a category filter shows only its issue. A second click brings back all 4.
    click(find_by_text("[role=\"dialog\"] button", "Edition Tag (1)"));
    ASSERT_TRUE(wait_for("document.querySelectorAll('.zr-issue').length === 1"));
    EXPECT_NE(text_of(find(".zr-issue")).find("Edition tag detected: \"imax\""), std::string::npos);
    click(find_by_text("[role=\"dialog\"] button", "Edition Tag (1)"));
    ASSERT_TRUE(wait_for("document.querySelectorAll('.zr-issue').length === 4"));

    // The dark pass only closes the report. The light pass uses "Go to file", which must close the
    // report, select the Blade Runner card and deselect Heat, selected earlier.
    if (theme == "dark") {
      click(find_by_text("[role=\"dialog\"] button", "Close"));
      ASSERT_TRUE(wait_dialog("Collection Health", false));
      continue;
    }
    Element blade = find_by_text(".zr-issue__name", "Blade.Runner.1982.mkv");
    Json go = execute("return arguments[0].closest('.zr-issue').querySelector('button');", Json::array({blade.ref()}));
    EXPECT_EQ(execute("return arguments[0].textContent;", Json::array({go})), "Go to file");
    // The found button comes back as an element reference, which is wrapped for click.
    click(Element{go.at(ELEMENT_KEY).get<std::string>()});
    ASSERT_TRUE(wait_dialog("Collection Health", false));
    EXPECT_EQ(card_selected("Blade.Runner.1982.mkv"), "true");
    EXPECT_EQ(card_selected("Heat.1995.mkv"), "false");
  }
}

// Of the two files only Blade Runner is known to the fake TMDB. The summary must list 2 jobs with
// 1 NFO.
TEST_F(ReportsTest, DryRunSummaryListsTheJobsAndOpensOneNfoAtATime) {
  fs::path lib = temp_dir() / "lib";
  touch(lib / "Blade.Runner.1982.mkv");
  touch(lib / "Heat.1995.mkv");
  write_settings({{"tmdb_api_key", "k"}, {"color_mode", "dark"}});
  serve_blade_runner();
  set_dialog_answers(Json::array({lib.string()}));
  start();
  press_chord({"Control", "o"});
  ASSERT_TRUE(wait_for("document.querySelectorAll('[role=\"option\"]').length === 2", 20s));
  // Dry run is switched on once, before the theme loop.
  click(find(".pl-dryrun .zk-toggle__track"));
  ASSERT_TRUE(wait_for("document.querySelector('.pl-dryrun input').checked"));

  for (std::string theme : {"dark", "light"}) {
    SCOPED_TRACE(theme);
    if (theme == "light") switch_theme("Light");
    // All cards are selected in each pass, since switch_theme's Save previews the entries again.
    click(find("button[title=\"Select all visible preview cards\"]"));
    click(find("button[title=\"Rename selected files (Ctrl+Enter)\"]"));
    ASSERT_TRUE(wait_dialog("Dry Run Summary"));
    find_by_text("[role=\"dialog\"] span", "2 files · 1 with NFO");
    EXPECT_EQ(count(".zr-dry-job"), 2u);
    click(find_by_text("[role=\"dialog\"] button", "Show NFO"));
    Element nfo = find(".zr-dry-job__nfo");
    EXPECT_NE(text_of(nfo).find("<title>Blade Runner</title>"), std::string::npos) << text_of(nfo);
    EXPECT_NE(text_of(nfo).find("<runtime>117 min</runtime>"), std::string::npos);
    find_by_text("[role=\"dialog\"] button", "Hide NFO");
    save_screenshot("dry-run-" + theme);
    click(find_by_text("[role=\"dialog\"] button", "Done"));
    ASSERT_TRUE(wait_dialog("Dry Run Summary", false));
  }
  // Nothing was renamed.
  EXPECT_TRUE(fs::exists(lib / "Blade.Runner.1982.mkv"));
  EXPECT_TRUE(fs::exists(lib / "Heat.1995.mkv"));

  // A real rename of both, then the statistics and the log show it.
  click(find(".pl-dryrun .zk-toggle__track"));
  ASSERT_TRUE(wait_for("!document.querySelector('.pl-dryrun input').checked"));
  click(find("button[title=\"Select all visible preview cards\"]"));
  click(find("button[title=\"Rename selected files (Ctrl+Enter)\"]"));
  // The real rename is polled for up to 20 s, 50 ms apart. The expected names follow the "{title}
  // ({year})" pattern.
  auto deadline = std::chrono::steady_clock::now() + 20s;
  while (!fs::exists(lib / "Blade Runner (1982).mkv") || !fs::exists(lib / "Heat (1995).mkv")) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the files were never renamed";
    std::this_thread::sleep_for(50ms);
  }
  click(find("button[title=\"View rename statistics\"]"));
  ASSERT_TRUE(wait_dialog("Rename Statistics"));
  // After the real rename of both files the statistics must show 100% and "Renamed 2".
  find_by_text("[role=\"dialog\"] span", "100%");
  find_by_text("[role=\"dialog\"] span", "Renamed 2");
  save_screenshot("stats-after-rename-light");
  click(find_by_text("[role=\"dialog\"] button", "Close"));
  ASSERT_TRUE(wait_dialog("Rename Statistics", false));
  click(find("button[title=\"View operation log\"]"));
  ASSERT_TRUE(wait_dialog("Operation Log"));
  ASSERT_TRUE(wait_for("document.querySelectorAll('.zr-log .zr-log__line').length >= 2"));
  // Every log line must start with a bracketed part and a blank, like "[...] ". The backslashes
  // are doubled for the C++ string.
  EXPECT_TRUE(execute("return [...document.querySelectorAll('.zr-log .zr-log__line')].every((l) => /^\\[.+\\] /.test(l.textContent));")
                  .get<bool>());
  save_screenshot("log-after-rename-light");
}

}  // namespace
}  // namespace zvn::gui
