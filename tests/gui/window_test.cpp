// The window itself: title, size, icon, the page it shows, and start-up that
// ignores the command line.
#include <fstream>
#include <thread>

#include "gui/app_session.hpp"

namespace zvn::gui {
namespace {

class WindowTest : public AppTest {
 protected:
  // Arguments that a program with options would act on; this one has none.
  void SetUp() override { start({"--help", "--version", "--devtools", "http://127.0.0.1:9/"}); }
};

std::pair<int, int> png_size(const std::string& png) {
  auto be32 = [&](std::size_t at) {
    return (static_cast<unsigned char>(png[at]) << 24) | (static_cast<unsigned char>(png[at + 1]) << 16) |
           (static_cast<unsigned char>(png[at + 2]) << 8) | static_cast<unsigned char>(png[at + 3]);
  };
  if (png.size() < 24 || png.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) return {0, 0};
  return {be32(16), be32(20)};
}

TEST_F(WindowTest, OpensTitledZorvaneAt800By600WithItsIconAndOurPage) {
  auto window = wait_x11_window(driver().app_pid(), "Zorvane");
  ASSERT_TRUE(window) << "no window titled Zorvane";
  EXPECT_EQ(window->width, 800);
  EXPECT_EQ(window->height, 600);
  EXPECT_EQ(window->icon_width, 32);
  EXPECT_EQ(window->icon_height, 32);
  EXPECT_EQ(x11_windows_of(driver().app_pid()).size(), 1u);

  Json rect = driver().window_rect();
  EXPECT_EQ(rect.value("width", 0), 800);
  EXPECT_EQ(rect.value("height", 0), 600);

  // The arguments changed nothing: our page, from our scheme.
  EXPECT_EQ(driver().execute("return location.href;"), "zorvane://localhost/index.html");
  EXPECT_EQ(driver().execute("return window.innerWidth + 'x' + window.innerHeight;"), "800x600");

  if (ZVN_PLACEHOLDER_PAGE) {
    // The placeholder shows the product name and the answer of its own call.
    EXPECT_EQ(driver().execute("return document.querySelector('h1').textContent;"), "Zorvane");
    EXPECT_EQ(driver().execute("return document.getElementById('status').textContent;").get<std::string>().rfind(
                  "Back end ready", 0),
              0u);
  }

  // Images decoded and two frames painted, so the picture shows that state.
  driver().execute_async(R"JS(const done = arguments[0];
    Promise.all([...document.images].map((i) => i.decode().catch(() => {})))
      .then(() => requestAnimationFrame(() => requestAnimationFrame(() => done(true)))))JS");
  std::string png = driver().screenshot_png();
  EXPECT_EQ(png_size(png), std::make_pair(800, 600));
  std::ofstream(std::filesystem::path(ZVN_GUI_OUTPUT_DIR) / "gui-window.png", std::ios::binary) << png;
}

TEST_F(WindowTest, KeepsShowingOurPageWhateverThePageTriesToOpen) {
  // A dropped file or a stray link would navigate the view; it stays put, and
  // no second window appears.
  for (const char* target : {"file:///etc/hostname", "http://127.0.0.1:9/", "about:srcdoc"}) {
    SCOPED_TRACE(target);
    driver().execute("location.assign(arguments[0]);", Json::array({target}));
  }
  EXPECT_EQ(driver().execute("return window.open('http://127.0.0.1:9/popup') === null;"), true);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(driver().execute("return location.href;"), "zorvane://localhost/index.html");
  EXPECT_EQ(x11_windows_of(driver().app_pid()).size(), 1u);
  EXPECT_TRUE(home().opened().empty());
}

}  // namespace
}  // namespace zvn::gui
