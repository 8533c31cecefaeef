// The settings dialog's Save while the stored settings are late: the program's
// main thread is held by a smart match waiting for the model server, so the
// dialog's get_settings waits behind it. The steps taken meanwhile run in the
// page (WebDriver waits for the main thread too), and the page lets the model
// server go when they are done.
#include <gtest/gtest.h>

#include "fakes/model_server_fake.hpp"
#include "gui/frontend_session.hpp"

namespace zvn::gui {
namespace {

using namespace std::chrono_literals;

// Longer than any run of the page's steps (Save gives up after 10 s), shorter
// than the program's 15 s wait for the model.
constexpr auto MODEL_HOLD_BOUND = 14s;

// arguments: the steps ("type-save", "save-type", "save-system", "save-cancel",
// "save-escape", "save-wait": until Save gives up) and the fake model server's
// release address. Starts the held call and returns at once; window.__late
// holds what the page saw.
constexpr const char* LATE_SAVE = R"JS(
const [steps, releaseUrl] = arguments;
const late = (window.__late = { done: false });
const invoke = window.__ZVN_INTERNALS__.invoke;
const tick = () => new Promise((resolve) => setTimeout(resolve, 0));
const until = async (test, what) => {
  for (const end = Date.now() + 20000; !test(); await new Promise((r) => setTimeout(r, 10))) {
    if (Date.now() > end) throw new Error('timed out waiting for ' + what);
  }
};
const dialog = () => [...document.querySelectorAll('[role="dialog"]')].find(
  (d) => (d.querySelector('h2') || {}).textContent === 'Settings') || null;
const button = (text) => [...dialog().querySelectorAll('button')].find((b) => b.textContent.trim() === text);
const type = (el, text) => {
  Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(el, text);
  el.dispatchEvent(new Event('input', { bubbles: true }));
};
const key = () => document.getElementById('zs-tmdb-key');
// The stored settings have NFO files on, the form before they arrive has them off; no step touches the switch.
const loadPending = () => !dialog().querySelector('.zk-toggle input').checked;
const save = async () => {
  button('Save').click();
  late.loadPendingAtSave = loadPending();
  await tick();
};

(async () => {
  // Holds the main thread until the page lets the model server go.
  const held = invoke('smart_match_filename', { stem: 'The.Matrix.1999.1080p.BluRay.x264-GROUP' });
  document.querySelector('button[title="Settings (Ctrl+S)"]').click();
  await until(() => dialog(), 'the dialog');
  if (steps === 'type-save') {
    type(key(), 'typed');
    await tick();
    await save();
  } else {
    const closing = steps === 'save-cancel' || steps === 'save-escape';
    // A preview that closing must undo.
    if (closing) button('Dark').click();
    await tick();
    await save();
    // Closing throws the form away: the last look at it is before.
    if (closing) late.loadPendingAfterSteps = loadPending();
    if (steps === 'save-type') type(key(), 'x');
    else if (steps === 'save-system') button('System').click();
    else if (steps === 'save-cancel') button('Cancel').click();
    else if (steps === 'save-escape') document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
    else if (steps === 'save-wait') {
      await until(() => dialog().querySelector('[role="alert"]'), 'the error of a Save that gave up');
      late.errorLine = dialog().querySelector('[role="alert"]').textContent;
      late.saveLabel = button('Save') ? 'Save' : 'Saving...';
    }
    await tick();
  }
  late.dialogOpenAfterSteps = !!dialog();
  if (late.dialogOpenAfterSteps) late.loadPendingAfterSteps = loadPending();
  await fetch(releaseUrl, { mode: 'no-cors' });
  await held;
  if (steps !== 'type-save' && steps !== 'save-type' && steps !== 'save-system') {
    // Answered after the dialog's get_settings, and after any save sent once that came.
    await invoke('get_settings', {});
    await tick();
    await invoke('get_settings', {});
  } else {
    await until(() => !dialog(), 'the dialog to close after the save');
  }
})().then(
  () => { late.done = true; },
  (error) => { late.error = String(error); late.done = true; },
);
return null;
)JS";

constexpr const char* MODEL_REPLY = R"({"title":"The Matrix","year":"1999"})";

class SettingsSaveTest : public FrontendTest {
 protected:
  // A member, so that it ends after the program: a connection the program
  // keeps open would hold up its end.
  test::HeldModelServer model_{MODEL_HOLD_BOUND, MODEL_REPLY};
  // Stored settings; what the rows begin with.
  const Json stored_ = {{"tmdb_api_key", "SECRET"},
                        {"tmdb_image_limit", 40},
                        {"naming_pattern", "{title} ({year})"},
                        {"generate_nfo", true},
                        {"media_server", nullptr},
                        {"color_mode", "light"},
                        {"crash_diagnostics_enabled", false}};

  Json stored_file() { return Json::parse(read_file(data_folder() / "settings.json")); }

  bool light() { return execute("return document.documentElement.classList.contains('light');") == true; }

  // Runs `steps` in the page with get_settings held and returns what the page saw.
  Json run_late(const std::string& steps) {
    model_.hold();
    const int released = model_.released_by_request();
    execute(LATE_SAVE, Json::array({steps, model_.base_url() + "/release"}));
    EXPECT_TRUE(wait_for("window.__late.done", 60s));
    Json late = execute("return window.__late;");
    EXPECT_FALSE(late.contains("error")) << late.dump();
    // The precondition: the stored settings were still on their way when Save
    // was clicked and after the last step, and the page, not the bound, let the model server go.
    EXPECT_EQ(late["loadPendingAtSave"], true) << late.dump();
    EXPECT_EQ(late["loadPendingAfterSteps"], true) << late.dump();
    EXPECT_EQ(late["dialogOpenAfterSteps"], steps != "save-cancel" && steps != "save-escape") << late.dump();
    EXPECT_EQ(model_.released_by_request(), released + 1);
    EXPECT_EQ(model_.timed_out(), 0);
    return late;
  }

  void start_with_held_model() {
    set_env("ZVN_MODEL_SERVER_BASE", model_.base_url());
    write_settings(stored_);
    start();
    ASSERT_TRUE(wait_for("document.documentElement.classList.contains('light')"));
  }
};

TEST_F(SettingsSaveTest, ASaveWhileTheStoredSettingsAreLateWritesTheStoredOrTheLatestValues) {
  start_with_held_model();
  if (HasFatalFailure()) return;

  struct Row {
    const char* steps;
    Json changed;  // null: nothing written
  };
  // Those that leave the settings in use as they were first, System last.
  const Row rows[] = {
      {"save-cancel", nullptr},
      {"save-escape", nullptr},
      {"type-save", {{"tmdb_api_key", "typed"}}},
      {"save-type", {{"tmdb_api_key", "x"}}},
      {"save-system", {{"color_mode", "system"}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.steps);
    Json before = stored_file();
    run_late(row.steps);
    if (HasFailure()) return;
    if (row.changed.is_null()) {
      EXPECT_EQ(stored_file(), before);
      EXPECT_TRUE(light()) << "the theme stays as stored";
      EXPECT_FALSE(execute("return !!document.querySelector('[role=dialog]');").get<bool>());
    } else {
      Json want = stored_;
      want.update(row.changed);
      EXPECT_EQ(stored_file(), want);
    }
    // The next row begins from the stored settings again.
    Json reset = driver().invoke("save_settings", {{"settings", stored_}});
    ASSERT_TRUE(reset.contains("ok")) << reset;
  }
  EXPECT_EQ(model_.held(), 5);
}

TEST_F(SettingsSaveTest, ASaveGivesUpWhenTheStoredSettingsDoNotArriveInTimeAndWritesNothing) {
  start_with_held_model();
  if (HasFatalFailure()) return;
  Json before = stored_file();
  Json late = run_late("save-wait");
  EXPECT_EQ(late["errorLine"], "Could not read the stored settings, so nothing was saved: no answer within 10 s");
  EXPECT_EQ(late["saveLabel"], "Save");
  EXPECT_EQ(stored_file(), before);
  // The late answer still fills the form; the error stays until the next Save.
  EXPECT_TRUE(wait_for("document.getElementById('zs-tmdb-key').value === 'SECRET'"));
  find_by_text("[role=dialog] [role=alert]",
               "Could not read the stored settings, so nothing was saved: no answer within 10 s");
  // The error line closes the dialog's body, below the fold of the window.
  execute("document.querySelector('[role=dialog] [role=alert]').scrollIntoView({ block: 'end' });");
  screenshot_both_themes("settings-stored-settings-late");
}

}  // namespace
}  // namespace zvn::gui
