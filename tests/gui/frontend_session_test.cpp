// The end-to-end fixture itself: its seams reach the page and the back end,
// images of the fake TMDB load in the page, and its page helpers act as the
// user would.
#include <csignal>
#include <fstream>

#include "gui/frontend_session.hpp"

namespace zvn::gui {
namespace {

using namespace std::chrono_literals;
using FixtureTest = FrontendTest;

TEST_F(FixtureTest, DialogAnswersOpenerLogAndTmdbReachThePageAndTheBackEnd) {
  const std::string folder = (temp_dir() / "Movies").string();
  write_settings({{"tmdb_api_key", "fixture-key"}, {"color_mode", "dark"}});
  set_dialog_answers(Json::array({folder, Json::array({"/v/a.mkv", "/v/b.mkv"}), nullptr}));
  tmdb().set_search(FakeTmdb::search_answer({FakeTmdb::search_result(949, "Heat", "1995-12-15", 7.9)}));
  start();

  // Each picker call takes the next answer, whatever its options; then null.
  const char* open = "invoke('plugin:dialog|open', { options: { directory: true, multiple: false } })";
  EXPECT_EQ(driver().invoke_script(open), Json({{"ok", folder}}));
  EXPECT_EQ(driver().invoke_script("invoke('plugin:dialog|open', { options: { directory: false, multiple: true } })"),
            Json({{"ok", {"/v/a.mkv", "/v/b.mkv"}}}));
  EXPECT_EQ(driver().invoke_script(open), Json({{"ok", nullptr}}));
  EXPECT_EQ(driver().invoke_script(open), Json({{"ok", nullptr}}));
  // Options are still checked first.
  EXPECT_EQ(driver().invoke_script("invoke('plugin:dialog|open', { options: { directory: 'yes' } })")
                .value("err", "")
                .rfind("invalid args `directory` for command `plugin:dialog|open`", 0),
            0u);

  // The opener logs what it would hand to the desktop, after its own checks.
  std::ofstream(temp_dir() / "Heat (1995).mkv") << "x";
  const std::string video = (temp_dir() / "Heat (1995).mkv").string();
  EXPECT_EQ(driver().invoke("plugin:opener|open_url", {{"url", "https://127.0.0.1:9/movie/949"}}),
            Json({{"ok", nullptr}}));
  EXPECT_TRUE(driver().invoke("plugin:opener|open_url", {{"url", "file:///etc/passwd"}}).contains("err"));
  EXPECT_EQ(driver().invoke("plugin:opener|reveal_item_in_dir", {{"path", video}}), Json({{"ok", nullptr}}));
  EXPECT_EQ(opener_log(), (std::vector<std::string>{"https://127.0.0.1:9/movie/949", video}));
  EXPECT_TRUE(home().opened().empty()) << "the desktop handler was called";

  // The back end asks the fake TMDB with the stored key.
  EXPECT_EQ(driver().invoke("tmdb_search", {{"query", "Heat"}}),
            Json({{"ok", {{{"id", 949}, {"title", "Heat"}, {"year", "1995"}, {"rating", 7.9}}}}}));
  auto searches = tmdb().requests_to("/3/search/movie");
  ASSERT_EQ(searches.size(), 1u);
  EXPECT_EQ(FakeTmdb::query_value(searches[0], "api_key"), "fixture-key");
  EXPECT_EQ(FakeTmdb::query_value(searches[0], "query"), "Heat");

  // Images under the image base load in the page.
  tmdb().set_image_size(40, 60);
  Json size = driver().execute_async(R"JS(const [src, done] = arguments;
    const img = new Image();
    img.onload = () => done(img.naturalWidth + 'x' + img.naturalHeight);
    img.onerror = () => done('error');
    img.src = src;)JS",
                                     Json::array({tmdb().image_base() + "/w500/poster.png"}));
  EXPECT_EQ(size, "40x60");
  EXPECT_EQ(tmdb().requests_to("/t/p/w500/poster.png").size(), 1u);
}

TEST_F(FixtureTest, PageHelpersActAsTheUser) {
  start();
  execute(R"JS(document.body.insertAdjacentHTML('beforeend',
    '<div id="fx" style="position:fixed;left:0;top:0;z-index:99;background:#fff;padding:8px">' +
    '<button id="b1">  Open   folder </button><button title="Fixture settings">S</button>' +
    '<input aria-label="Fixture search"><span id="log"></span></div>');
    window.__fx = { clicks: 0, double: 0, chords: [] };
    document.getElementById('b1').addEventListener('click', () => window.__fx.clicks++);
    document.getElementById('b1').addEventListener('dblclick', () => window.__fx.double++);
    window.addEventListener('keydown', (e) => {
      if (e.ctrlKey && e.key !== 'Control') window.__fx.chords.push('Control+' + e.key);
      if (e.key === 'Escape') window.__fx.chords.push('Escape');
    });)JS");

  Element button = find_by_text("#fx button", "Open folder");
  EXPECT_EQ(text_of(button), "Open folder");
  click(button);
  ASSERT_TRUE(wait_for("window.__fx.clicks === 1"));
  double_click(button);
  ASSERT_TRUE(wait_for("window.__fx.double === 1"));

  Element input = find_by_label("Fixture search");
  type_text(input, "Heat 1995");
  EXPECT_EQ(execute("return arguments[0].value;", Json::array({input.ref()})), "Heat 1995");
  EXPECT_EQ(execute("return arguments[0].textContent;", Json::array({find_by_label("Fixture settings").ref()})), "S");

  // Chords go to whatever has the focus, the body included.
  execute("document.activeElement.blur();");
  press_chord({"Control", "o"});
  press_chord({"Escape"});
  ASSERT_TRUE(wait_for("window.__fx.chords.length === 2"));
  EXPECT_EQ(execute("return window.__fx.chords;"), Json({"Control+o", "Escape"}));

  EXPECT_THROW(find_by_text("#fx button", "Open", 100ms), std::runtime_error);
  EXPECT_EQ(count("#fx button"), 2u);
  auto shot = save_screenshot("fixture-helpers");
  EXPECT_EQ(read_file(shot).compare(0, 8, "\x89PNG\r\n\x1a\n"), 0);
}

// WebKit's web process may crash under a test: the driver's log says so, which
// is how the test script tells that failure from the others.
TEST_F(FixtureTest, APageWhoseWebProcessEndsIsNamedInTheDriverLog) {
  expect_page_end();
  start();
  std::vector<pid_t> web = driver().web_processes();
  ASSERT_FALSE(web.empty());
  for (pid_t pid : web) ::kill(pid, SIGKILL);
  std::string error;
  try {
    driver().settle();
  } catch (const std::exception& e) {
    error = e.what();
  }
  EXPECT_NE(error.find("the page's web process may have ended: see the driver log"), std::string::npos) << error;
  EXPECT_TRUE(poll_until(
      [&] { return read_file(home().root() / "driver.log").find(PAGE_CRASH_LINE) != std::string::npos; }, 15s))
      << read_file(home().root() / "driver.log");
}

}  // namespace
}  // namespace zvn::gui
