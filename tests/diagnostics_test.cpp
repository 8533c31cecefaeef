#include "diagnostics.hpp"

#include <gtest/gtest.h>

#include <cstdio>

#include "fakes/crash_fake.hpp"
#include "platform/crash_client.hpp"
#include "test_support.hpp"

namespace zvn {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

Json settings_record(bool enabled, const std::string& key = "", Json media_server = nullptr) {
  Json s = Json::object();
  s["tmdb_api_key"] = key;
  s["tmdb_image_limit"] = 40;
  s["naming_pattern"] = "{title} ({year})";
  s["generate_nfo"] = false;
  s["media_server"] = std::move(media_server);
  s["color_mode"] = "dark";
  s["crash_diagnostics_enabled"] = enabled;
  return s;
}

class Diagnostics : public ::testing::Test {
 protected:
  void SetUp() override {
    app_ = test::test_app(dir_);
    app_.endpoints.crash_endpoint = service_.endpoint();
  }
  void TearDown() override {
    store(false);
    init_crash_diagnostics(app_);
    EXPECT_FALSE(crash::is_active());
  }

  void store(bool enabled, const std::string& key = "", Json media_server = nullptr) {
    auto out = call("save_settings", Json{{"settings", settings_record(enabled, key, std::move(media_server))}});
    ASSERT_TRUE(out.ok) << out.text;
  }
  test::CallOutcome call(const std::string& name, const Json& args) {
    return test::call_command_value(name, args, app_);
  }
  void expect_null(const test::CallOutcome& out) {
    EXPECT_TRUE(out.ok) << out.text;
    EXPECT_EQ(out.text, "null");
  }
  // Switches on or off the way the settings dialog does.
  void switch_to(bool enabled) {
    store(enabled);
    expect_null(call("update_crash_diagnostics", Json{{"settings", settings_record(enabled)}}));
  }

  test::TempDir dir_;
  test::FakeCrashService service_;
  AppHandle app_;
};

TEST_F(Diagnostics, FlagOffStartsNoClientAndMakesNoConnection) {
  struct Case {
    std::string name;
    bool save_first;
  };
  for (const auto& c : {Case{"no store file", false}, Case{"stored off", true}}) {
    SCOPED_TRACE(c.name);
    if (c.save_first) store(false);
    init_crash_diagnostics(app_);
    EXPECT_FALSE(crash::is_active());
    expect_null(call("capture_error", Json{{"message", "lost"}}));
    expect_null(call("capture_exception", Json{{"message", "lost"}, {"context", "ctx"}}));
    expect_null(call("capture_exception", Json{{"message", "lost"}, {"context", nullptr}}));
  }
  EXPECT_EQ(service_.server().connection_count(), 0u);
}

TEST_F(Diagnostics, FlagOnAtStartSendsEventsWithReleaseEnvironmentAndTag) {
  store(true);
  init_crash_diagnostics(app_);
  ASSERT_TRUE(crash::is_active());
  expect_null(call("capture_error", Json{{"message", "B"}}));
  ASSERT_TRUE(service_.wait_for(1));
  Json e = service_.events().at(0);
  EXPECT_EQ(build_release_name(), "zorvane@0.3.1");
  EXPECT_EQ(e["release"], "zorvane@0.3.1");
  EXPECT_EQ(e["environment"], "production");
  EXPECT_EQ(e["tags"]["app"], "zorvane");
  EXPECT_EQ(e["level"], "error");
  EXPECT_EQ(e["message"], "B");
}

TEST_F(Diagnostics, ContextLastsForLaterEvents) {
  switch_to(true);
  expect_null(call("capture_exception", Json{{"message", "A"}, {"context", "X in ContextLasts"}}));
  expect_null(call("capture_error", Json{{"message", "B"}}));
  expect_null(call("capture_exception", Json{{"message", "C"}}));
  ASSERT_TRUE(service_.wait_for(3));
  auto events = service_.events();
  ASSERT_EQ(events.size(), 3u);
  for (const auto& e : events) {
    SCOPED_TRACE(e["message"].dump());
    EXPECT_EQ(e["extra"]["context"], "X in ContextLasts");
  }
}

TEST_F(Diagnostics, UpdateReadsTheWholeRecordThenAppliesTheStoredFlag) {
  const std::string rejection =
      "invalid args `settings` for command `update_crash_diagnostics`: missing field `tmdb_api_key`";
  struct Case {
    std::string name;
    bool running_before, stored;
    Json argument;
    bool ok, running_after;
  };
  const Case cases[] = {
      {"only the flag while running", true, false, Json{{"crash_diagnostics_enabled", false}}, false, true},
      {"only the flag while off", false, true, Json{{"crash_diagnostics_enabled", true}}, false, false},
      {"argument on, store off", true, false, settings_record(true), true, false},
      {"argument off, store on", false, true, settings_record(false), true, true},
      {"store on again while running", true, true, settings_record(true), true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    switch_to(c.running_before);
    store(c.stored);
    auto out = call("update_crash_diagnostics", Json{{"settings", c.argument}});
    EXPECT_EQ(out.ok, c.ok);
    EXPECT_EQ(out.text, c.ok ? "null" : rejection);
    EXPECT_EQ(crash::is_active(), c.running_after);
  }
}

TEST_F(Diagnostics, SwitchingOffSendsQueuedEventsFirst) {
  switch_to(true);
  service_.set_delay(300ms);
  for (int i = 0; i < 3; ++i) expect_null(call("capture_error", Json{{"message", "queued"}}));
  store(false);
  auto t0 = Clock::now();
  expect_null(call("update_crash_diagnostics", Json{{"settings", settings_record(false)}}));
  EXPECT_LT(Clock::now() - t0, 2200ms);
  EXPECT_EQ(service_.server().request_count(), 3u) << "the answer comes after the queue is sent";
  EXPECT_FALSE(crash::is_active());
  expect_null(call("capture_error", Json{{"message", "after off"}}));
  EXPECT_EQ(service_.server().request_count(), 3u);
}

TEST_F(Diagnostics, OffThenOnStartsAFreshClientWithTheOldContext) {
  switch_to(true);
  expect_null(call("capture_exception", Json{{"message", "A"}, {"context", "kept across restart"}}));
  switch_to(false);
  // Without a client the context is not set.
  expect_null(call("capture_exception", Json{{"message", "while off"}, {"context", "never set"}}));
  switch_to(true);
  EXPECT_TRUE(crash::is_active());
  expect_null(call("capture_error", Json{{"message", "after restart"}}));
  ASSERT_TRUE(service_.wait_for(2));
  auto events = service_.events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1]["message"], "after restart");
  EXPECT_EQ(events[1]["tags"]["app"], "zorvane");
  EXPECT_EQ(events[1]["extra"]["context"], "kept across restart");
}

TEST_F(Diagnostics, StoredSecretsAndHomePathsNeverLeaveTheMachine) {
  const std::string home = (dir_.path() / "home" / "ann").string();
  app_.home = home;
  const std::string key = "0123456789abcdef0123456789abcdef";
  const std::string token = "tok-secret-42";
  Json server = Json{{"server_type", "plex"}, {"url", "http://10.0.0.5:32400/"}, {"token", token}};
  store(true, " " + key + " ", server);
  init_crash_diagnostics(app_);
  ASSERT_TRUE(crash::is_active());

  expect_null(call("capture_error", Json{{"message", "TMDB refused " + key + " for " + home + "/Movies/Heat (1995).mkv"}}));
  expect_null(call("capture_exception", Json{{"message", "render failed"},
                                            {"context", "token=" + token + " at http://10.0.0.5:32400/library"}}));
  ASSERT_TRUE(service_.wait_for(2));
  auto events = service_.events();
  EXPECT_EQ(events[0]["message"], "TMDB refused <tmdb-api-key> for <path>");
  EXPECT_EQ(events[1]["extra"]["context"], "token=<media-server-token> at <media-server-url>/library");

  // A key saved later is kept out at once, and so is the one it replaced.
  const std::string new_key = "fedcba9876543210fedcba9876543210";
  store(true, new_key, server);
  expect_null(call("capture_error", Json{{"message", "keys " + new_key + " and " + key}}));
  ASSERT_TRUE(service_.wait_for(3));
  EXPECT_EQ(service_.events()[2]["message"], "keys <tmdb-api-key> and <tmdb-api-key>");
  for (const auto& request : service_.server().requests()) {
    for (const std::string& secret : {key, new_key, token, std::string("10.0.0.5"), home}) {
      EXPECT_EQ(request.body.find(secret), std::string::npos) << secret << " in " << request.body;
    }
  }
}

// zvn-invoke runs init_crash_diagnostics at start, as the desktop shell does.
TEST_F(Diagnostics, InvokeToolSendsOnlyWithTheStoredFlagOn) {
  auto run = [&](const std::vector<std::pair<std::string, Json>>& calls) {
    auto run = test::run_invoke("--crash-endpoint " + test::shell_quote(service_.endpoint()) + test::invoke_calls(calls),
                                "XDG_DATA_HOME=" + test::shell_quote(dir_.str()));
    EXPECT_EQ(run.status, 0) << run.text;
    return run.text;
  };
  auto save = [](bool on) { return std::pair{std::string("save_settings"), Json{{"settings", settings_record(on)}}}; };
  auto update = [](bool on) {
    return std::pair{std::string("update_crash_diagnostics"), Json{{"settings", settings_record(on)}}};
  };
  auto capture = [](const std::string& m) { return std::pair{std::string("capture_error"), Json{{"message", m}}}; };

  EXPECT_EQ(run({save(false), capture("off"), {"capture_exception", Json{{"message", "off"}, {"context", "c"}}}}),
            "ok null\nok null\nok null\n");
  EXPECT_EQ(service_.server().connection_count(), 0u);

  // Stored on in one run; the next run's start-up starts the client.
  EXPECT_EQ(run({save(true)}), "ok null\n");
  EXPECT_EQ(run({capture("from the start"), save(false), update(true)}), "ok null\nok null\nok null\n");
  ASSERT_EQ(service_.server().request_count(), 1u);
  Json e = service_.events().at(0);
  EXPECT_EQ(e["message"], "from the start");
  EXPECT_EQ(e["release"], "zorvane@0.3.1");
  EXPECT_EQ(e["tags"]["app"], "zorvane");

  // A report left by a crash goes out at the next start, tagged like the rest.
  dir_.write("org.zorvane.zorvane/crash-reports/crash-1.report", "crash-report 1\nsignal 11\nrelease zorvane@0.3.1\n");
  EXPECT_EQ(run({save(true)}), "ok null\n");
  EXPECT_EQ(run({save(false), update(false)}), "ok null\nok null\n");
  ASSERT_EQ(service_.server().request_count(), 2u);
  Json report = service_.events().at(1);
  EXPECT_EQ(report["message"], "crashed by SIGSEGV");
  EXPECT_EQ(report["tags"]["app"], "zorvane");
}

}  // namespace
}  // namespace zvn
