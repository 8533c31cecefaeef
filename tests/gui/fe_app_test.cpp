// The real page in the real window: the built bundle is what runs, the
// stored colour mode picks the theme, and the page reaches the shell's seams.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <thread>

#include "gui/webdriver.hpp"

namespace zvn::gui {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A private home whose settings are written before the program starts.
class PageTest : public ::testing::Test {
 protected:
  void TearDown() override {
    if (HasFailure()) std::cerr << "---- driver log ----\n" << read_file(home_.root() / "driver.log") << '\n';
    driver_.reset();
  }

  void write_settings(const Json& settings) {
    fs::create_directories(home_.data_folder());
    std::ofstream(home_.data_folder() / "settings.json") << settings.dump();
  }

  void start() {
    driver_ = std::make_unique<WebDriver>(home_);
    wait_ready();
  }

  // The application root marks the page once the first settings read settled
  // and the theme is painted.
  void wait_ready() {
    auto deadline = std::chrono::steady_clock::now() + 15s;
    for (;;) {
      Json state = driver_->execute("return document.documentElement.dataset.ready || '';");
      if (state == "ok") return;
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the page never marked itself ready";
      std::this_thread::sleep_for(30ms);
    }
  }

  std::string root_class() { return driver_->execute("return document.documentElement.className;"); }

  std::string token(const std::string& name) {
    std::string value = driver_->execute(
        "return getComputedStyle(document.documentElement).getPropertyValue(arguments[0]).trim();",
        Json::array({name}));
    return value;
  }

  void save_screenshot(const std::string& name) {
    fs::path dir = fs::path(ZVN_GUI_OUTPUT_DIR) / "screenshots";
    fs::create_directories(dir);
    std::ofstream(dir / (name + ".png"), std::ios::binary) << driver_->screenshot_png();
  }

  TestHome home_;
  std::unique_ptr<WebDriver> driver_;
};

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

TEST_F(PageTest, ThePageRunsTheBuiltBundleByteForByte) {
  ASSERT_EQ(ZVN_PLACEHOLDER_PAGE, 0) << "this build embedded the placeholder page: build frontend/dist first";
  start();
  Json scripts = driver_->execute_async(FETCH_SCRIPTS);
  ASSERT_TRUE(scripts.is_array()) << scripts;
  ASSERT_EQ(scripts.size(), 1u) << scripts;
  std::string path = scripts[0]["path"];
  EXPECT_TRUE(scripts[0]["module"].get<bool>());
  EXPECT_EQ(path.rfind("/assets/index-", 0), 0u) << path;
  fs::path built = fs::path(ZVN_ASSET_DIR) / path.substr(1);
  ASSERT_TRUE(fs::exists(built)) << built << " is not in the front end's build output";
  std::string served = base64_decode(scripts[0]["body"]);
  EXPECT_EQ(served.size(), fs::file_size(built));
  EXPECT_TRUE(served == read_file(built)) << "the served script differs from " << built;

  // The application root rendered into #root.
  EXPECT_EQ(driver_->execute("return document.querySelector('#root > .app-root') !== null;"), true);
}

struct ThemeCase {
  const char* name;
  Json stored;  // null: no settings file
  const char* root_class;
  const char* bg_root;
};

TEST_F(PageTest, TheStoredColourModePicksTheTheme) {
  // One case per program run; the first two leave screenshots of both themes.
  const ThemeCase cases[] = {
      {"light", "light", "light", "#f5f7fa"},
      {"dark", "dark", "dark", "#080c14"},
      {"unknown_mode", "purple", "purple", "#080c14"},
      {"no_settings", nullptr, "dark", "#080c14"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    driver_.reset();
    fs::remove(home_.data_folder() / "settings.json");
    if (!c.stored.is_null()) write_settings({{"color_mode", c.stored}});
    start();
    if (HasFatalFailure()) return;
    EXPECT_EQ(root_class(), c.root_class);
    EXPECT_EQ(token("--color-bg-root"), c.bg_root);
    std::string body_bg = driver_->execute("return getComputedStyle(document.body).backgroundColor;");
    EXPECT_EQ(body_bg, std::string(c.bg_root) == "#f5f7fa" ? "rgb(245, 247, 250)" : "rgb(8, 12, 20)");
    if (c.root_class == std::string("light") || c.root_class == std::string("dark")) {
      save_screenshot(std::string("app_root_") + c.name);
    }
  }
}

}  // namespace
}  // namespace zvn::gui
