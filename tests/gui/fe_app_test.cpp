// The real page in the real window: the built bundle is what runs, the
// stored colour mode picks the theme, and the page reaches the shell's seams.
#include <gtest/gtest.h>

#include "gui/frontend_session.hpp"

namespace zvn::gui {
namespace {

namespace fs = std::filesystem;

// Async script that fetches every <script src> the page holds and reports its path, module flag
// and base64 body. Bytes are turned into characters 0x8000 at a time, because spreading a whole
// large bundle into fromCharCode can exceed the engine's argument limit.
constexpr const char* FETCH_SCRIPTS = R"JS(
const done = arguments[arguments.length - 1];
const scripts = [...document.querySelectorAll("script[src]")];
Promise.all(scripts.map(async (s) => {
  const url = new URL(s.src);
  const bytes = new Uint8Array(await (await fetch(s.src)).arrayBuffer());
  let binary = "";
  for (let i = 0; i < bytes.length; i += 0x8000) binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return { path: url.pathname, module: s.type === "module", body: btoa(binary) };
})).then(done, (e) => done(String(e)));
)JS";

class AppPageTest : public FrontendTest {
 protected:
  // The theme is read from the class attribute of <html>.
  std::string root_class() { return execute("return document.documentElement.className;"); }
  // Reads a CSS custom property as computed on <html>. trim() drops the whitespace that custom
  // property values keep.
  std::string token(const std::string& name) {
    return execute("return getComputedStyle(document.documentElement).getPropertyValue(arguments[0]).trim();",
                   Json::array({name}));
  }
};

TEST_F(AppPageTest, ThePageRunsTheBuiltBundleByteForByte) {
  // The check runs before start() because a placeholder page would make every check below
  // meaningless.
  ASSERT_EQ(ZVN_PLACEHOLDER_PAGE, 0) << "this build embedded the placeholder page: build frontend/dist first";
  start();
  Json scripts = driver().execute_async(FETCH_SCRIPTS);
  ASSERT_TRUE(scripts.is_array()) << scripts;
  // Exactly one script must be found, and it must be a module named /assets/index-….
  ASSERT_EQ(scripts.size(), 1u) << scripts;
  std::string path = scripts[0]["path"];
  EXPECT_TRUE(scripts[0]["module"].get<bool>());
  EXPECT_EQ(path.rfind("/assets/index-", 0), 0u) << path;
  fs::path built = fs::path(ZVN_ASSET_DIR) / path.substr(1);
  ASSERT_TRUE(fs::exists(built)) << built << " is not in the front end's build output";
  std::string served = base64_decode(scripts[0]["body"]);
  // Size is compared first, so a mismatch shows both lengths before the full byte comparison.
  EXPECT_EQ(served.size(), fs::file_size(built));
  EXPECT_TRUE(served == read_file(built)) << "the served script differs from " << built;

  // The application root rendered into #root, over the whole window.
  EXPECT_EQ(execute("return document.querySelector('#root > .app-root') !== null;"), true);
  // Strict equality: the root must fill the viewport's height exactly.
  EXPECT_EQ(execute("return document.querySelector('.app-root').getBoundingClientRect().height === innerHeight;"),
            true);
}

// One theme case: the stored mode, the class expected on <html>, the --color-bg-root token and the
// computed background of body and app root.
struct ThemeCase {
  const char* name;
  Json stored;  // null: no settings file
  const char* root_class;
  const char* bg_root;
  const char* body_bg;
};

class AppThemeTest : public AppPageTest, public ::testing::WithParamInterface<ThemeCase> {};

TEST_P(AppThemeTest, TheStoredColourModePicksTheTheme) {
  const ThemeCase& c = GetParam();
  // A null `stored` means no settings file at all, which checks the default.
  if (!c.stored.is_null()) write_settings({{"color_mode", c.stored}});
  start();
  EXPECT_EQ(root_class(), c.root_class);
  EXPECT_EQ(token("--color-bg-root"), c.bg_root);
  EXPECT_EQ(execute("return getComputedStyle(document.body).backgroundColor;"), c.body_bg);
  EXPECT_EQ(execute("return getComputedStyle(document.querySelector('.app-root')).backgroundColor;"), c.body_bg);
  // Screenshots are taken only for the two real modes.
  if (std::string(c.name) == "light" || std::string(c.name) == "dark") {
    save_screenshot(std::string("app_root_") + c.name);
  }
}

// An unknown mode "purple" still becomes the class, but the colours are the dark ones. No settings
// file gives the dark class and colours.
INSTANTIATE_TEST_SUITE_P(
    Modes, AppThemeTest,
    ::testing::Values(ThemeCase{"light", "light", "light", "#f5f7fa", "rgb(245, 247, 250)"},
                      ThemeCase{"dark", "dark", "dark", "#080c14", "rgb(8, 12, 20)"},
                      ThemeCase{"unknown_mode", "purple", "purple", "#080c14", "rgb(8, 12, 20)"},
                      ThemeCase{"no_settings", nullptr, "dark", "#080c14", "rgb(8, 12, 20)"}),
    [](const auto& info) { return std::string(info.param.name); });

// Each plugin:dialog|open call takes the next answer in the list, whatever its options. Once the
// list is used up, the answer is null, as for a cancel.
TEST_F(AppPageTest, DialogAnswersReachThePageInOrderThenNull) {
  fs::path folder = temp_dir() / "empty folder";
  fs::create_directories(folder);
  // Answers are set before start() because the seams reach the program through its environment.
  set_dialog_answers(Json::array({"/srv/movies", Json::array({"/srv/a.mkv", "/srv/b.mkv"}), folder.string()}));
  start();
  auto pick = [&](bool directory, bool multiple) {
    return driver().invoke("plugin:dialog|open", {{"options", {{"directory", directory}, {"multiple", multiple}}}});
  };
  EXPECT_EQ(pick(true, false), (Json{{"ok", "/srv/movies"}}));
  EXPECT_EQ(pick(false, true), (Json{{"ok", Json::array({"/srv/a.mkv", "/srv/b.mkv"})}}));

  // The third answer goes to the page's own Browse Folder (Ctrl+O): it scans that folder.
  press_chord({"Control", "o"});
  // The third answer is an existing empty folder, so the scan ends with the no-video message.
  EXPECT_TRUE(wait_for("document.body.innerText.includes('No video files found.')")) << "the folder was not scanned";

  // Used up: a cancel.
  EXPECT_EQ(pick(true, false), (Json{{"ok", nullptr}}));
}

}  // namespace
}  // namespace zvn::gui
