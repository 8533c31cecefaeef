// Plugin calls: the capability's allow-list, the opener with its URL scope
// and the desktop's handler, the store, and the non-blocking file picker.
#include <fstream>
#include <thread>

#include "gui/app_session.hpp"

namespace zvn::gui {
namespace {

using namespace std::chrono_literals;
using PluginTest = AppTest;

// Polls up to 20 s for at least `count` recorded openings, then returns the whole log either way.
// A shortfall therefore shows as a mismatch in the caller's expectation, not as a timeout.
std::vector<std::string> wait_opened(const TestHome& home, std::size_t count) {
  poll_until([&] { return home.opened().size() >= count; }, 20s);
  return home.opened();
}

// Each case goes through the page's invoke. A resolution arrives as {ok: answer} and a rejection
// as {err: text}, so one equality check covers both.
TEST_F(PluginTest, OnlyGrantedOperationsRun) {
  struct Case {
    const char* name;
    Json args;
    std::string rejection;  // empty: resolves with `answer`
    // Defaults to null, the answer of a command that resolves with nothing.
    Json answer = nullptr;
  };
  // Every operation the capability leaves out is rejected with this suffix after its own command
  // name.
  const std::string denied = "not allowed: no permission of the window \"main\" grants it";
  const Case cases[] = {
      {"plugin:dialog|message", {{"message", "hello"}}, "plugin:dialog|message " + denied},
      {"plugin:dialog|ask", {{"message", "hello"}}, "plugin:dialog|ask " + denied},
      {"plugin:dialog|confirm", {{"message", "hello"}}, "plugin:dialog|confirm " + denied},
      {"plugin:dialog|save", Json::object(), "plugin:dialog|save " + denied},
      {"plugin:window|close", Json::object(), "plugin:window|close " + denied},
      {"plugin:opener|open_path", {{"path", "/"}}, "plugin:opener|open_path " + denied},
      {"plugin:nosuch|op", Json::object(), "Command plugin:nosuch|op not found"},
      {"plugin:dialog", Json::object(), "Command plugin:dialog not found"},
      {"plugin:menu|new", Json::object(), "plugin:menu|new is not supported by this application"},
      {"plugin:app|name", Json::object(), "", "Zorvane"},
      {"plugin:app|version", Json::object(), "", "0.3.1"},
      {"plugin:app|identifier", Json::object(), "", "org.zorvane.zorvane"},
      {"plugin:window|title", Json::object(), "", "Zorvane"},
      {"plugin:window|inner_size", Json::object(), "", {{"height", 600}, {"width", 800}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // driver().invoke turns undefined into null and a rejection into the error's string.
    Json outcome = driver().invoke(c.name, c.args);
    if (c.rejection.empty()) {
      EXPECT_EQ(outcome, Json({{"ok", c.answer}}));
    } else {
      EXPECT_EQ(outcome, Json({{"err", c.rejection}}));
    }
  }
}

TEST_F(PluginTest, OpenerOpensOnlyScopedAddressesThroughTheDesktopHandler) {
  // Each address outside the scope gets the same rejection, including an uppercase scheme, script
  // URLs and the app's own origin.
  for (const char* url : {"file:///etc/passwd", "FILE:///etc/passwd", "javascript:alert(1)",
                          "zorvane://localhost/index.html", "ftp://127.0.0.1/x", "httpx://127.0.0.1/"}) {
    SCOPED_TRACE(url);
    EXPECT_EQ(driver().invoke("plugin:opener|open_url", {{"url", url}}),
              Json({{"err", std::string("Not allowed to open url ") + url + ": it is outside the opener's URL scope"}}));
  }
  // A scoped address resolves with null and reaches the recorder through the default handler that
  // TestHome installs.
  EXPECT_EQ(driver().invoke("plugin:opener|open_url", {{"url", "http://127.0.0.1:9/called?q=1"}}),
            Json({{"ok", nullptr}}));
  ASSERT_EQ(wait_opened(home(), 1), std::vector<std::string>{"http://127.0.0.1:9/called?q=1"});

  // Link clicks: only a new-window link with a scoped address leaves the page.
  driver().execute(R"JS(document.body.insertAdjacentHTML('afterbegin',
    '<div style="position:fixed;top:0;left:0;z-index:9;display:flex;gap:20px;font-size:20px">' +
    '<a id="file" href="file:///etc/hostname" target="_blank">file</a>' +
    '<a id="plain" href="https://127.0.0.1:9/plain">plain</a>' +
    '<a id="claimed" href="https://127.0.0.1:9/claimed" target="_blank">claimed</a>' +
    '<a id="blank" href="https://127.0.0.1:9/blank" target="_blank">blank</a></div>');
    document.getElementById('claimed').addEventListener('click', (e) => e.preventDefault());)JS");
  // The links are clicked in order, but only #blank may open: #file is outside the scope,
  // #claimed's default is prevented by its own listener, and #plain has no target.
  for (const char* id : {"#file", "#plain", "#claimed", "#blank"}) driver().click(driver().find_element(id));
  auto opened = wait_opened(home(), 2);
  std::this_thread::sleep_for(300ms);  // a wrongly opened link would show up by now
  // #plain neither opened nor navigated the page away, as the location check shows.
  EXPECT_EQ(home().opened(), (std::vector<std::string>{"http://127.0.0.1:9/called?q=1", "https://127.0.0.1:9/blank"}));
  EXPECT_EQ(driver().execute("return location.href;"), "zorvane://localhost/index.html");

  // The click rules, with synthetic clicks: only the ones marked go out.
  struct Click {
    const char* name;
    const char* href;
    const char* target;
    // Spliced into the script text as is, so it must be a JavaScript object literal.
    const char* init;  // MouseEvent options
    bool opens;
  };
  const Click clicks[] = {
      {"ctrl on a plain link", "https://127.0.0.1:9/ctrl", "", "{ ctrlKey: true }", true},
      {"shift on a plain link", "https://127.0.0.1:9/shift", "", "{ shiftKey: true }", true},
      {"mailto in a new window", "mailto:someone@127.0.0.1", "_blank", "{}", true},
      {"tel in a new window", "tel:+4912345", "_blank", "{}", true},
      {"meta held", "https://127.0.0.1:9/meta", "_blank", "{ metaKey: true }", false},
      {"alt held", "https://127.0.0.1:9/alt", "_blank", "{ altKey: true }", false},
      {"middle button", "https://127.0.0.1:9/middle", "_blank", "{ button: 1 }", false},
      {"other scheme", "ftp://127.0.0.1:9/ftp", "_blank", "{}", false},
  };
  // Starts from what was opened so far, so each opening case appends exactly one entry.
  std::vector<std::string> expected = home().opened();
  for (const auto& c : clicks) {
    SCOPED_TRACE(c.name);
    // Builds an anchor, dispatches a synthetic click whose left-button defaults are overridden by
    // c.init, then removes the anchor.
    driver().execute(std::string(R"JS(const [href, target] = arguments;
      const a = document.createElement('a');
      a.href = href; a.target = target; a.textContent = 'x';
      document.body.append(a);
      a.dispatchEvent(new MouseEvent('click', Object.assign({ bubbles: true, cancelable: true, button: 0 }, )JS") +
                         c.init + "))); a.remove();",
                     Json::array({c.href, c.target}));
    // Only opening cases wait; those that must not open are checked together after the pause
    // below.
    if (c.opens) {
      expected.push_back(c.href);
      EXPECT_EQ(wait_opened(home(), expected.size()), expected);
    }
  }
  // Gives any wrongly opened click time to reach the log.
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(home().opened(), expected);

  // Revealing a file opens its folder.
  auto folder = home().root() / "videos";
  // The file must exist, because revealing a missing path is rejected.
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "Heat (1995).mkv") << "x";
  EXPECT_EQ(driver().invoke("plugin:opener|reveal_item_in_dir", {{"path", (folder / "Heat (1995).mkv").string()}}),
            Json({{"ok", nullptr}}));
  // The handler gets the folder as a URI or, for a local file, as its path.
  std::string revealed = wait_opened(home(), expected.size() + 1).back();
  EXPECT_TRUE(revealed == folder.string() || revealed == "file://" + folder.string()) << revealed;
  // A path that does not exist is rejected with its own path in the message.
  EXPECT_EQ(driver().invoke("plugin:opener|reveal_item_in_dir", {{"path", (folder / "missing.mkv").string()}}),
            Json({{"err", "the path does not exist: " + (folder / "missing.mkv").string()}}));
}

TEST_F(PluginTest, StoreOperationsWorkOnFilesInTheDataFolderOnly) {
  // Load answers a numeric resource id, and loading the same path again answers the same id.
  Json loaded = driver().invoke("plugin:store|load", {{"path", "plugin-test.json"}});
  ASSERT_TRUE(loaded.contains("ok") && loaded["ok"].is_number()) << loaded;
  Json rid = loaded["ok"];
  EXPECT_EQ(driver().invoke("plugin:store|load", {{"path", "plugin-test.json"}}), loaded);
  EXPECT_EQ(driver().invoke("plugin:store|set", {{"rid", rid}, {"key", "a"}, {"value", {{"n", 1}}}}),
            Json({{"ok", nullptr}}));
  // Get answers a pair of value and found flag, so the missing key "b" gives [null, false].
  EXPECT_EQ(driver().invoke("plugin:store|get", {{"rid", rid}, {"key", "a"}}), Json({{"ok", {{{"n", 1}}, true}}}));
  EXPECT_EQ(driver().invoke("plugin:store|get", {{"rid", rid}, {"key", "b"}}), Json({{"ok", {nullptr, false}}}));
  EXPECT_EQ(driver().invoke("plugin:store|length", {{"rid", rid}}), Json({{"ok", 1}}));
  // Save writes the file into data_folder(), which is then parsed to check it.
  EXPECT_EQ(driver().invoke("plugin:store|save", {{"rid", rid}}), Json({{"ok", nullptr}}));
  EXPECT_EQ(Json::parse(read_file(home().data_folder() / "plugin-test.json")), Json({{"a", {{"n", 1}}}}));
  // Closed through the resources plugin, the id is unknown to store calls afterwards.
  EXPECT_EQ(driver().invoke("plugin:resources|close", {{"rid", rid}}), Json({{"ok", nullptr}}));
  EXPECT_EQ(driver().invoke("plugin:store|length", {{"rid", rid}}),
            Json({{"err", "no open store has the resource id " + std::to_string(rid.get<int>())}}));

  // Parent escapes, absolute paths, subfolders and the empty name are all refused. rfind(…, 0) ==
  // 0 is a starts-with test, and an ok answer gives an empty err, which fails it.
  for (const char* path : {"../escape.json", "/tmp/escape.json", "sub/x.json", ""}) {
    SCOPED_TRACE(path);
    Json outcome = driver().invoke("plugin:store|load", {{"path", path}});
    EXPECT_EQ(outcome.value("err", "").rfind("a store is named by a file name", 0), 0u) << outcome;
  }
  // And nothing was written beside the data folder.
  EXPECT_FALSE(std::filesystem::exists(home().root() / "data" / "escape.json"));
}

TEST_F(PluginTest, FilePickerLeavesThePageRunningAndAnswersNullOnCancel) {
  // The call is not awaited: its outcome lands in window.__picked, so the script returns while the
  // picker stays open.
  driver().execute(R"JS(window.__picked = undefined;
    window.__ZVN_INTERNALS__.invoke('plugin:dialog|open', { options: { directory: true, multiple: false } })
      .then((v) => { window.__picked = { ok: v }; }, (e) => { window.__picked = { err: String(e) }; });)JS");
  // The picker is found by its title among the program's viewable windows.
  auto dialog = wait_x11_window(driver().app_pid(), "Open Folder");
  ASSERT_TRUE(dialog) << "the folder picker did not open";

  // The main loop keeps serving the page while the picker is open.
  Json during = driver().invoke("get_settings", Json::object());
  EXPECT_TRUE(during.contains("ok")) << during;
  EXPECT_TRUE(driver().execute("return window.__picked === undefined;").get<bool>());

  // Closing the picker the way a window manager would counts as a cancel.
  x11_request_close(dialog->id);
  Json picked;
  poll_until(
      [&] {
        // 'pending' marks a call that has not settled; any settled outcome is an object.
        picked = driver().execute("return window.__picked === undefined ? 'pending' : window.__picked;");
        return picked != "pending";
      },
      20s);
  // On cancel the open call resolves with null rather than rejecting.
  EXPECT_EQ(picked, Json({{"ok", nullptr}}));
}

}  // namespace
}  // namespace zvn::gui
