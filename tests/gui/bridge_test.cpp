// Calls through the invoke bridge: answers and rejections reach the page, on
// the main thread also when a worker answers; calls without this start's key
// are dropped.
#include "gui/app_session.hpp"

namespace zvn::gui {
namespace {

using BridgeTest = AppTest;

TEST_F(BridgeTest, CommandsAnswerAndNamesThatAreNotHandledReject) {
  struct Case {
    const char* name;
    const char* call;  // a JS expression using invoke
    const char* rejection;  // nullptr: resolves
  };
  const Case cases[] = {
      {"synchronous command resolves", "invoke('get_settings')", nullptr},
      {"name differing in case", "invoke('Scan_folder', { path: '/' })", "Command Scan_folder not found"},
      {"name with a blank", "invoke('scan_folder ', { path: '/' })", "Command scan_folder  not found"},
      {"page-only name", "invoke('get_default_folder', {})", "Command get_default_folder not found"},
      {"page-only name", "invoke('undo_last', {})", "Command undo_last not found"},
      {"argument error of a synchronous command", "invoke('scan_folder', {})",
       "invalid args `path` for command `scan_folder`: command scan_folder missing required key path"},
      {"undefined values are left out", "invoke('save_correction', { rawStem: undefined, tmdbId: 1 })",
       "invalid args `rawStem` for command `save_correction`: command save_correction missing required key "
       "rawStem"},
      {"answered from a worker", "invoke('tmdb_images', { movieId: 'x' })",
       "invalid args `movieId` for command `tmdb_images`: invalid type: string \"x\", expected u64"},
      {"raw byte body", "invoke('scan_folder', new Uint8Array([1, 2, 3]))",
       "invalid args `path` for command `scan_folder`: command scan_folder expected a value for key path but "
       "the IPC call used a bytes payload"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Json outcome = driver().invoke_script(c.call);
    if (c.rejection) {
      EXPECT_EQ(outcome.value("err", "<resolved>"), c.rejection) << outcome;
    } else {
      ASSERT_TRUE(outcome.contains("ok")) << outcome;
      EXPECT_TRUE(outcome["ok"].is_object());
      EXPECT_EQ(outcome["ok"].value("naming_pattern", ""), "{title} ({year})");
    }
  }
}

TEST_F(BridgeTest, ManyCallsInFlightEachGetTheirOwnAnswer) {
  Json outcome = driver().invoke_script(R"JS(Promise.all(Array.from({ length: 60 }, (_, i) =>
      (i % 3 === 0 ? invoke('tmdb_images', { movieId: -(i + 1) })
       : i % 3 === 1 ? invoke('scan_folder', { path: i })
       : invoke('get_settings')).then((v) => 'ok', (e) => String(e)))))JS");
  ASSERT_TRUE(outcome.contains("ok")) << outcome;
  ASSERT_EQ(outcome["ok"].size(), 60u);
  for (int i = 0; i < 60; ++i) {
    SCOPED_TRACE(i);
    std::string got = outcome["ok"][i];
    if (i % 3 == 0) {
      EXPECT_EQ(got, "invalid args `movieId` for command `tmdb_images`: invalid value: integer `-" +
                         std::to_string(i + 1) + "`, expected u64");
    } else if (i % 3 == 1) {
      EXPECT_EQ(got, "invalid args `path` for command `scan_folder`: invalid type: integer `" + std::to_string(i) +
                         "`, expected a string");
    } else {
      EXPECT_EQ(got, "ok");
    }
  }
}

TEST_F(BridgeTest, CallsWithoutThisStartsKeyAreDroppedUnanswered) {
  // Straight to the message handler, past the bridge: a guessed key, none,
  // a key of the wrong type, a message that is no object.
  Json settled = driver().execute_async(R"JS(
    const done = arguments[arguments.length - 1];
    const handler = window.webkit.messageHandlers.zvnInvoke;
    const args = JSON.stringify({ path: 'forged.json' });
    const forged = [
      { cmd: 'plugin:store|load', key: '0'.repeat(32), args },
      { cmd: 'plugin:store|load', key: '', args },
      { cmd: 'plugin:store|load', args },
      { cmd: 'plugin:store|load', key: 42, args },
      { cmd: 'get_settings', key: 'x', args: '{}' },
      'plugin:store|load',
    ];
    Promise.all(forged.map((m) => handler.postMessage(m).then(
      (v) => (v === undefined ? 'no answer' : 'answered ' + String(v)),
      (e) => 'rejected ' + String(e)))).then(done);
  )JS");
  ASSERT_TRUE(settled.is_array()) << settled;
  for (const auto& s : settled) EXPECT_EQ(s, "no answer");

  // None of them ran: no store was opened for the page and no file written.
  Json open = driver().invoke("plugin:store|get_store", {{"path", "forged.json"}});
  EXPECT_EQ(open, Json({{"ok", nullptr}}));
  EXPECT_FALSE(std::filesystem::exists(home().data_folder() / "forged.json"));

  // The key is not on the page and the bridge cannot be replaced.
  EXPECT_EQ(driver().execute(R"JS(
    try { window.__ZVN_INTERNALS__ = { invoke: () => 1 }; } catch (e) {}
    return typeof window.__ZVN_INTERNALS__.invoke('get_settings').then;)JS"),
            "function");
  EXPECT_EQ(driver().execute("return Object.keys(window.__ZVN_INTERNALS__).join(',');"), "invoke");
}

}  // namespace
}  // namespace zvn::gui
