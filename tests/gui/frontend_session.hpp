// End-to-end tests of the real page in the real window: the automation build
// started with a private home, stored settings, canned file-picker answers,
// an opener log and a loopback fake of TMDB, plus helpers that act on the
// page as the user does.
//
//   class MainScreenTest : public FrontendTest {};
//   TEST_F(MainScreenTest, OpensAFolder) {
//     write_settings({{"tmdb_api_key", "k"}});
//     set_dialog_answers(Json::array({temp_dir().string()}));
//     tmdb().set_search(Json{{"results", Json::array({FakeTmdb::search_result(603, "The Matrix", "1999-03-30")})}});
//     start();
//     press_chord({"Control", "o"});
//     ASSERT_TRUE(wait_for("document.querySelectorAll('[data-entry]').length === 2"));
//     save_screenshot("main-two-files");
//   }
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "fakes/tmdb_server_fake.hpp"
#include "gui/webdriver.hpp"

namespace zvn::gui {

// A page element as the driver knows it.
struct Element {
  std::string id;
  // The form in which an element goes into execute()'s arguments.
  Json ref() const { return Json{{ELEMENT_KEY, id}}; }
};

class FrontendTest : public ::testing::Test {
 protected:
  void TearDown() override;

  // Before start(): the settings store file of the app data folder.
  void write_settings(const Json& settings);
  // Before start(): the file picker's answers, one per call (a path text, a
  // list of path texts, or null); null once they are used up.
  void set_dialog_answers(const Json& answers);
  // Before start(): the test starts the program itself, so that it outlives
  // a driver session that WebKit ends with the page's web process, and a
  // new session attaches to it (WebDriver::new_session()).
  void launch_program_from_test() { launch_ = WebDriver::Launch::ByTest; }
  // Extra environment for the program (before start()); ZVN_MODEL_SERVER_BASE may only name a loopback fake.
  void set_env(const std::string& name, const std::string& value) { env_[name] = value; }

  // Starts the automation build with the seams and waits for the page's ready
  // signal.
  void start(std::chrono::milliseconds timeout = std::chrono::seconds(40));
  bool started() const { return driver_ != nullptr; }

  // For a test that ends its page's web process on purpose: its failures
  // are its own, and the test script does not run it once more.
  void expect_page_end() { gui::expect_page_end(); }
  // Kills the page's web process (kill -9), as the system might; the test
  // ends its page on purpose (see expect_page_end).
  void kill_page_process();

  FakeTmdb& tmdb() { return *tmdb_; }
  WebDriver& driver();
  const TestHome& home() const { return home_; }
  // The app data folder (settings.json, corrections.db).
  std::filesystem::path data_folder() const { return home_.data_folder(); }
  // A folder of the test's own for videos; removed with the home.
  std::filesystem::path temp_dir() const;
  // Lines the opener has logged so far (opened addresses, revealed paths).
  std::vector<std::string> opener_log() const;
  std::filesystem::path opener_log_path() const { return home_.root() / "opener.log"; }

  // Page helpers. The find functions wait up to `timeout` and fail the test
  // (throw) when nothing matches.
  // An element matching `css` whose text, white space collapsed and trimmed,
  // equals `text`.
  Element find_by_text(const std::string& css, const std::string& text,
                       std::chrono::milliseconds timeout = std::chrono::seconds(15));
  // An element whose aria-label, else title, equals `label`.
  Element find_by_label(const std::string& label, std::chrono::milliseconds timeout = std::chrono::seconds(15));
  Element find(const std::string& css, std::chrono::milliseconds timeout = std::chrono::seconds(15));
  // How many elements match `css` now.
  std::size_t count(const std::string& css);

  void click(const Element& element);
  void double_click(const Element& element);
  // Focuses the element and types, key by key.
  void type_text(const Element& element, const std::string& text);
  // Presses the keys in order and releases them in reverse: {"Control", "o"}.
  // Names: Control, Shift, Alt, Meta, Enter, Escape, Tab, Backspace, Delete,
  // Space, ArrowUp/Down/Left/Right, Home, End, PageUp, PageDown, F1-F12, or
  // one character. Goes to whatever has the focus.
  void press_chord(std::initializer_list<std::string> keys);
  std::string text_of(const Element& element);

  // Polls the JS expression until it is truthy; false on timeout.
  bool wait_for(const std::string& expression, std::chrono::milliseconds timeout = std::chrono::seconds(15));
  // Runs a script body (use `return`); `arguments` holds `args`.
  Json execute(const std::string& script, const Json& args = Json::array());
  // The characters of the element drawn left of the one before them on the
  // same line: empty when nothing was turned round.
  std::string characters_out_of_order(const Json& element_ref);
  // Saves the window's picture, once settled (WebDriver::settle), as
  // <build>/screenshots/<name>.png.
  std::filesystem::path save_screenshot(const std::string& name);
  // The same as <name>-dark.png and <name>-light.png, the page's theme set
  // for each; the page is left light.
  void screenshot_both_themes(const std::string& name);

 private:
  Element found_or_throw(const std::string& what, const std::string& script, const Json& args,
                         std::chrono::milliseconds timeout);

  TestHome home_;
  std::unique_ptr<FakeTmdb> tmdb_ = std::make_unique<FakeTmdb>();
  std::map<std::string, std::string> env_;
  WebDriver::Launch launch_ = WebDriver::Launch::ByDriver;
  std::unique_ptr<WebDriver> driver_;
};

}  // namespace zvn::gui
