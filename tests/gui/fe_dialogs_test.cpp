// The settings dialog and the report dialogs in the real window, against the
// real back end: what they save and change on disk, and how they look.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <thread>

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

class DialogsTest : public ::testing::Test {
 protected:
  void TearDown() override {
    if (HasFailure()) std::cerr << "---- driver log ----\n" << read_file(home_.root() / "driver.log") << '\n';
    driver_.reset();
  }

  fs::path home_folder() const { return home_.root() / "home"; }
  fs::path learned_file() const { return home_folder() / ".zorvane_learned.json"; }
  fs::path settings_file() const { return home_.data_folder() / "settings.json"; }

  void write_settings(const Json& settings) {
    fs::create_directories(home_.data_folder());
    std::ofstream(settings_file()) << settings.dump();
  }

  void start() {
    driver_.reset();
    driver_ = std::make_unique<WebDriver>(home_);
    wait_until("document.documentElement.dataset.ready === 'ok'", "the page never marked itself ready");
    driver_->execute(HELPERS);
  }

  Json run(const std::string& script, const Json& args = Json::array()) { return driver_->execute(script, args); }

  // Polls a page expression until it is truthy; a time-out ends the test.
  void wait_until(const std::string& expression, const std::string& what, std::chrono::milliseconds timeout = 10s) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      Json value = driver_->execute("return !!(" + expression + ");");
      if (value == true) return;
      if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("timed out waiting for " + what);
      std::this_thread::sleep_for(30ms);
    }
  }

  // A real click (pointer events through the driver) on the element a script
  // returns; found again when a re-render replaced it in between.
  void click_found(const std::string& script, const Json& args, const std::string& what) {
    for (int attempt = 0;; ++attempt) {
      Json found;
      try {
        found = run(script, args);
      } catch (const std::exception&) {
        // A node replaced while the driver wraps it: look again.
        if (attempt >= 100) throw;
      }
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

  void click_button(const std::string& text, const std::string& within = "") {
    std::string selector = "button";
    click_found("return __zt.byText(arguments[0], arguments[1], arguments[2] || null);",
                Json::array({selector, text, within}), "button " + text);
  }

  void click_word_button(const std::string& word, const std::string& text) {
    click_found("const r = __zt.rowOf(arguments[0]);"
                "return r ? [...r.querySelectorAll('button')].find((b) => b.textContent.trim() === arguments[1]) || null"
                " : null;",
                Json::array({word, text}), text + " of " + word);
  }

  void open_settings() {
    click_found("return document.querySelector('button[title=\"Settings (Ctrl+S)\"]');", Json::array(),
                "the Settings button");
    wait_until("__zt.dialog('Settings')", "the settings dialog");
  }

  void wait_text(const std::string& text, const std::string& selector = "*") {
    wait_until("__zt.byText(" + Json(selector).dump() + ", " + Json(text).dump() + ")", "the text " + text);
  }

  Json learned() {
    std::string text = read_file(learned_file());
    return text.empty() ? Json::object() : Json::parse(text);
  }

  static bool holds(const Json& list, const std::string& word) {
    return std::find(list.begin(), list.end(), Json(word)) != list.end();
  }

  // Waits for the learned-data file to satisfy a test (commands write it before answering).
  template <typename Test>
  void wait_learned(Test test, const std::string& what) {
    auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!test(learned())) {
      if (std::chrono::steady_clock::now() > deadline) {
        throw std::runtime_error("the learned-data file never showed " + what + ":\n" + read_file(learned_file()));
      }
      std::this_thread::sleep_for(30ms);
    }
  }

  void screenshot(const std::string& name) {
    // Let transitions settle before the picture.
    std::this_thread::sleep_for(350ms);
    fs::path dir = fs::path(ZVN_GUI_OUTPUT_DIR) / "screenshots";
    fs::create_directories(dir);
    std::ofstream(dir / (name + ".png"), std::ios::binary) << driver_->screenshot_png();
  }

  void set_theme(const std::string& label) {
    click_button(label);
    std::string cls = label == "Light" ? "light" : "dark";
    wait_until("document.documentElement.classList.contains('" + cls + "')", "the " + cls + " theme");
  }

  TestHome home_;
  std::unique_ptr<WebDriver> driver_;
};

TEST_F(DialogsTest, SavedSettingsReachTheStoreFileAndComeBackAfterARestart) {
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

  run("__zt.type(document.getElementById('zs-tmdb-key'), '  my-key  ');"
      "__zt.type(document.getElementById('zs-pattern'), '  {year} - {title}  ');");
  wait_until("document.querySelector('.zs-preview').textContent.includes('2010 - Inception')", "the pattern preview");
  click_found("return __zt.dialog('Settings').querySelector('.zk-toggle__track');", Json::array(), "the NFO switch");
  set_theme("Light");
  screenshot("settings-general-light");
  click_button("Save");
  wait_until("!__zt.dialog('Settings')", "the dialog to close after Save");

  Json stored = Json::parse(read_file(settings_file()));
  EXPECT_EQ(stored["tmdb_api_key"], "my-key");
  EXPECT_EQ(stored["tmdb_image_limit"], 75) << "a count that is none of the options survives a save";
  EXPECT_EQ(stored["naming_pattern"], "{year} - {title}");
  EXPECT_EQ(stored["generate_nfo"], true);
  EXPECT_TRUE(stored["media_server"].is_null());
  EXPECT_EQ(stored["color_mode"], "light");
  EXPECT_EQ(stored["crash_diagnostics_enabled"], false);
  EXPECT_EQ(stored["someone_elses_key"], 7);
  EXPECT_TRUE(run("return document.documentElement.classList.contains('light');").get<bool>());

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
  // grp is both pending and active: listed under Pending Review only.
  EXPECT_EQ(run("return document.querySelectorAll('.zk-word-row').length;"), 4);
  wait_text("Active Filters (1)", "h3");
  screenshot("settings-filters-dark");

  click_word_button("grp", "Approve");
  wait_learned([](const Json& d) { return !holds(d["pending"], "grp") && holds(d["active"], "grp"); }, "grp approved");
  wait_text("Active Filters (2)", "h3");

  click_word_button("amzn", "Dismiss");
  wait_learned([](const Json& d) { return holds(d["dismissed"], "amzn") && !d["candidates"].contains("amzn"); },
               "amzn dismissed");
  wait_until("!__zt.byText('h3', 'Pending Review (1)') && !__zt.rowOf('amzn')", "Pending Review to go");

  click_word_button("yify", "Protect");
  wait_learned([](const Json& d) { return holds(d["protected"], "yify") && !holds(d["active"], "yify"); },
               "yify protected");
  wait_text("Protected (2)", "h3");

  run("__zt.type(document.querySelector('input[placeholder=\"Add a word...\"]'), '  YTS  ');");
  run("document.querySelector('input[placeholder=\"Add a word...\"]').dispatchEvent("
      "new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));");
  wait_learned([](const Json& d) { return holds(d["active"], "YTS"); }, "YTS added");
  wait_until("__zt.rowOf('YTS') && document.querySelector('input[placeholder=\"Add a word...\"]').value === ''",
             "YTS listed and the field emptied");

  click_word_button("YTS", "Remove");
  wait_learned([](const Json& d) { return !holds(d["active"], "YTS") && !d["candidates"].contains("YTS"); },
               "YTS removed");

  click_word_button("keep", "Unprotect");
  wait_learned([](const Json& d) { return !holds(d["protected"], "keep"); }, "keep unprotected");
  wait_until("!__zt.rowOf('keep')", "keep to leave the list");

  click_button("General");
  set_theme("Light");
  click_button("Learned Filters");
  wait_text("Protected (1)", "h3");
  screenshot("settings-filters-light");
}

TEST_F(DialogsTest, TheKeyLinkOpensInTheBrowserAndThePageStays) {
  start();
  std::string page = run("return location.href;");
  open_settings();
  click_found("return document.querySelector('a[target=\"_blank\"]');", Json::array(), "the Get a free key link");
  auto deadline = std::chrono::steady_clock::now() + 10s;
  while (home_.opened().empty()) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the link never reached the opener";
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_EQ(home_.opened(), std::vector<std::string>{"https://www.themoviedb.org/settings/api"});
  EXPECT_EQ(run("return location.href;"), page);
  EXPECT_TRUE(run("return !!__zt.dialog('Settings');").get<bool>()) << "the dialog stays open";
}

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
    EXPECT_TRUE(run("return !!__zt.byText('span', '0%');").get<bool>());
    EXPECT_FALSE(run("return !!__zt.byText('span', 'Outcome Breakdown');").get<bool>());
    screenshot("stats-" + theme);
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

}  // namespace
}  // namespace zvn::gui
