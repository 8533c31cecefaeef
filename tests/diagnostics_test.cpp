/*
 * Drives crash diagnostics end to end through the app's commands against a fake crash service.
 * save_settings stores the record, and init_crash_diagnostics starts a client only when the stored
 * flag is on. update_crash_diagnostics reads the store again to start or stop the client. The
 * fixture points the app at the fake, and on teardown stores the flag off and inits again, so no
 * client outlives a test. Tests check what arrives and that stored secrets and paths leave in no
 * written form, both in-process and through zvn-invoke run as a child process.
 */
#include "diagnostics.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <string>

#include "fakes/crash_fake.hpp"
#include "platform/crash_client.hpp"
#include "test_support.hpp"

namespace zvn {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Builds the whole record save_settings takes. update_crash_diagnostics refuses a record that
// lacks a field, so tests pass this full object even when only the flag matters.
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

Json media_server(const std::string& url, const std::string& token) {
  return Json{{"server_type", "plex"}, {"url", url}, {"token", token}};
}

// Letters, digits and - . _ ~ kept, as most encoders do.
std::string percent_encoded(std::string_view text, bool lower_case = false) {
  // Each other byte becomes "%" plus its high and low nibbles in hex. For example "+" (0x2B) gives
  // %2B, or %2b with lower_case.
  const char* digits = lower_case ? "0123456789abcdef" : "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += digits[c >> 4];
      out += digits[c & 15];
    }
  }
  return out;
}

std::string json_escaped(std::string_view text) {
  std::string out;
  for (char c : text) {
    // Only "/" and the double quote get a backslash, the two escapes the scrub tests use. Every
    // other character passes as written.
    if (c == '/' || c == '"') out += '\\';
    out += c;
  }
  return out;
}

// A sent body with its percent-encoding undone and its backslashes dropped:
// what leaked in any of those forms shows as written.
std::string undone(const std::string& body) {
  std::string out;
  for (std::size_t i = 0; i < body.size(); ++i) {
    // A "%" is decoded only when both hex digits lie within the body. Every other character except
    // a backslash is copied, so decoding runs exactly once.
    if (body[i] == '%' && i + 2 < body.size() && std::isxdigit(static_cast<unsigned char>(body[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(body[i + 2]))) {
      out += static_cast<char>(std::stoi(body.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else if (body[i] != '\\') {
      out += body[i];
    }
  }
  return out;
}

void expect_none_sent(const std::vector<test::RecordedRequest>& requests, const std::vector<std::string>& kept_out) {
  for (const auto& request : requests) {
    // Each body is decoded once before the search, so a fragment escaped with percent codes or
    // backslashes is still found.
    std::string body = undone(request.body);
    for (const auto& text : kept_out) {
      EXPECT_EQ(body.find(text), std::string::npos) << text << " in " << request.body;
    }
  }
}

class Diagnostics : public ::testing::Test {
 protected:
  void SetUp() override {
    app_ = test::test_app(dir_);
    // The endpoint is set before any init, so every client a test starts sends only to the fake,
    // whose connection and request counts the tests read.
    app_.endpoints.crash_endpoint = service_.endpoint();
  }
  void TearDown() override {
    // Storing off and running init is how the app itself stops a client. The check below keeps a
    // running client from reaching the next test.
    store(false);
    init_crash_diagnostics(app_);
    EXPECT_FALSE(crash::is_active());
  }

  void store(bool enabled, const std::string& key = "", Json media_server = nullptr) {
    auto out = call("save_settings", Json{{"settings", settings_record(enabled, key, std::move(media_server))}});
    // ASSERT in a void helper returns only from the helper. The calling test goes on, with the
    // failure recorded.
    ASSERT_TRUE(out.ok) << out.text;
  }
  test::CallOutcome call(const std::string& name, const Json& args) {
    return test::call_command_value(name, args, app_);
  }
  void expect_null(const test::CallOutcome& out) {
    // Capture and update commands answer with JSON null on success, so both success and the
    // absence of any other result are checked.
    EXPECT_TRUE(out.ok) << out.text;
    EXPECT_EQ(out.text, "null");
  }
  // Switches on or off the way the settings dialog does.
  void switch_to(bool enabled) {
    store(enabled);
    // Saving comes first because the update takes the flag from the store, not from its argument,
    // as the update test below shows.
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
  // Both a missing store file and a stored "off" leave no client. Capture calls still succeed but
  // are dropped, and the fake sees no connection in either case.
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
  // The release name is built as name@version, and events carry it with environment "production"
  // and the app tag.
  EXPECT_EQ(build_release_name(), "zorvane@0.3.1");
  EXPECT_EQ(e["release"], "zorvane@0.3.1");
  EXPECT_EQ(e["environment"], "production");
  EXPECT_EQ(e["tags"]["app"], "zorvane");
  EXPECT_EQ(e["level"], "error");
  EXPECT_EQ(e["message"], "B");
}

TEST_F(Diagnostics, ContextLastsForLaterEvents) {
  switch_to(true);
  // Context set once by capture_exception is attached as extra.context to every later event,
  // including those without a context of their own.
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
  // Each row sets the running state, the stored flag and the argument. A record holding only the
  // flag is refused with the "missing field" text and changes nothing. For a full record, the
  // stored flag decides whether the client runs, not the argument's flag.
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
  // Three answers of 150 ms leave the 2 s bound room on a loaded machine.
  service_.set_delay(150ms);
  for (int i = 0; i < 3; ++i) expect_null(call("capture_error", Json{{"message", "queued"}}));
  store(false);
  // The limit is 2200 ms: the 2 s bound on sending the queue plus 200 ms for the command itself.
  // All three requests must be counted by the time the update answers.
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
  // The context set under the first client is still added by the new one, so it is kept across the
  // restart. The context given while off never replaced it.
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
  // The key is stored with blanks around it and the URL with a closing "/", yet both are replaced
  // in messages. The rules therefore use the trimmed key and the URL without its "/".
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
  // A save with no update call is enough: the next event already scrubs the new key, and the
  // replaced key stays in the rules too.
  store(true, new_key, server);
  expect_null(call("capture_error", Json{{"message", "keys " + new_key + " and " + key}}));
  ASSERT_TRUE(service_.wait_for(3));
  EXPECT_EQ(service_.events()[2]["message"], "keys <tmdb-api-key> and <tmdb-api-key>");
  // The raw bodies are searched as well, so a secret leaking through any field, not only message
  // and context, fails the test.
  for (const auto& request : service_.server().requests()) {
    for (const std::string& secret : {key, new_key, token, std::string("10.0.0.5"), home}) {
      EXPECT_EQ(request.body.find(secret), std::string::npos) << secret << " in " << request.body;
    }
  }
}

TEST_F(Diagnostics, SecretsOldAndNewAndPathsLeaveInNoWrittenForm) {
  const std::string home = (dir_.path() / "home" / "ann").string();
  app_.home = home;
  const std::string old_key = "k3y+SECRET/42", new_key = "n3w+SECRET/43";
  const std::string old_token = "tok/old+1", new_token = "tok/new+2";
  const std::string old_url = "http://10.0.0.5:32400", new_url = "http://10.9.8.7:8096";
  store(true, old_key, media_server(old_url + "/", old_token));
  init_crash_diagnostics(app_);
  ASSERT_TRUE(crash::is_active());
  // Saved after start-up the way the settings dialog saves.
  Json saved = settings_record(true, new_key, media_server(new_url, new_token));
  ASSERT_TRUE(call("save_settings", Json{{"settings", saved}}).ok);
  // The update follows the save, as the settings dialog does. From then on the rules must cover
  // both the start-up settings and the new ones.
  expect_null(call("update_crash_diagnostics", Json{{"settings", saved}}));

  std::size_t sent = 0;
  auto capture = [&](const std::string& message) {
    expect_null(call("capture_error", Json{{"message", message}}));
    ++sent;
  };
  // There are six secrets in four forms each, giving 24 events numbered 0 to 23. So events[24] and
  // events[25] are the first two path messages.
  for (const auto& secret : {old_key, new_key, old_token, new_token, old_url, new_url}) {
    for (const auto& form : {secret, percent_encoded(secret), percent_encoded(secret, true), json_escaped(secret)}) {
      capture("GET " + new_url + "/library?api_key=" + form + " with " + form + " refused");
    }
  }
  const std::string outside = "/media/nas/Private Film (2001).mkv";
  capture("Failed to rename " + outside + ": File exists");
  capture("Failed to rename movies/Private Film (2001).mkv: File exists");
  capture("{\"file\":\"" + json_escaped(home + "/Movies/Heat (1995).mkv") + "\"}");
  capture("open " + percent_encoded(home + "/Heat (1995).mkv") + " failed");
  capture("open " + percent_encoded(outside, true) + " failed");
  expect_null(call("capture_exception",
                   Json{{"message", "Cannot read " + json_escaped(outside)},
                        {"context", "\n    at Comp (" + home + "/src/App.tsx:1)\n    at Card (movies/Private Film (2001).mkv:2)"}}));
  ++sent;
  ASSERT_TRUE(service_.wait_for(sent));

  // The old key, token and URL were replaced before any capture, so these checks show that old
  // secrets stay known to the scrubber.
  expect_none_sent(service_.server().requests(), {"SECRET", "tok/", "10.0.0.5", "10.9.8.7", home, "Private Film",
                                                  "/media/", "movies/", "Heat (1995)"});
  auto events = service_.events();
  // In events[0] the new URL gives its placeholder, and the old key, written plainly in the query,
  // gives the key placeholder.
  EXPECT_EQ(events[0]["message"], "GET <media-server-url>/library?api_key=<tmdb-api-key> with <tmdb-api-key> refused");
  EXPECT_EQ(events[24]["message"], "Failed to rename <path>: File exists");
  EXPECT_EQ(events[25]["message"], "Failed to rename <path>: File exists");
  EXPECT_EQ(events.back()["extra"]["context"], "\n    at Comp (<path>:1)\n    at Card (<path>:2)");
}

// Paths behind punctuation, in addresses and in encodings, and the stored
// media server's address as a URL parser rewrites it.
TEST_F(Diagnostics, PathsAndSecretsHiddenInAddressesAndEncodingsStayOut) {
  // The URL is stored with mixed case and a closing "/". The cases send it lower-cased, as a URL
  // parser rewrites the host.
  store(true, "k3y+SECRET/42", media_server("http://NAS.Local:32400/secretpath/", "tok-secret-42"));
  init_crash_diagnostics(app_);
  ASSERT_TRUE(crash::is_active());
  struct Case {
    std::string sent, arrived;
  };
  const Case cases[] = {
      {"http://x/?src=file:///media/nas/PrivateOne.mkv", "http://x/?src=file://<path>"},
      {"http://x/?src=file%3A%2F%2F%2Fmedia%2Fnas%2FPrivate%20Two.mkv", "http://x/?src=file%3A%2F%2F<path>"},
      {"at http://localhost:1420/#/media/nas/PrivateThree/x", "at http://localhost:1420/#<path>"},
      {"renamed /media/nas/Old.mkv->/media/nas/PrivateFour/x.mkv", "renamed <path>-><path>"},
      {"x|/media/nas/PrivateFive/y.mkv", "x|<path>"},
      {"Error: /media/nas/the private six.mkv", "Error: <path>"},
      {"GET http://nas.local:32400/secretpath/library failed", "GET <media-server-url>/library failed"},
      {"key=k3y%252BSECRET%252F42", "key=<tmdb-api-key>"},
      {"$HOME/PrivateNine/film.mkv", "<path>"},
  };
  for (const auto& c : cases) expect_null(call("capture_error", Json{{"message", c.sent}}));
  // Events are compared by index, so they must arrive in the order they were captured.
  ASSERT_TRUE(service_.wait_for(std::size(cases)));
  auto events = service_.events();
  ASSERT_EQ(events.size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].sent);
    EXPECT_EQ(events[i]["message"], cases[i].arrived);
  }
  expect_none_sent(service_.server().requests(),
                   {"Private", "private six", "secretpath", "SECRET", "nas.local", "NAS.Local", "/media/", "$HOME"});
}

// zvn-invoke runs init_crash_diagnostics at start, as the desktop shell does.
TEST_F(Diagnostics, InvokeToolSendsOnlyWithTheStoredFlagOn) {
  auto run = [&](const std::vector<std::pair<std::string, Json>>& calls) {
    // Each run is a new process whose data folder is the test's temp folder, through
    // XDG_DATA_HOME. The store and crash reports last from run to run; the client does not.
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
  // The client starts from the flag stored in the previous run. Saving off and then updating stops
  // it, and the stop sends the queued event before the process ends.
  EXPECT_EQ(run({capture("from the start"), save(false), update(true)}), "ok null\nok null\nok null\n");
  ASSERT_EQ(service_.server().request_count(), 1u);
  Json e = service_.events().at(0);
  EXPECT_EQ(e["message"], "from the start");
  EXPECT_EQ(e["release"], "zorvane@0.3.1");
  EXPECT_EQ(e["tags"]["app"], "zorvane");

  // A report left by a crash goes out at the next start, tagged like the rest.
  dir_.write("org.zorvane.zorvane/crash-reports/crash-1.report", "crash-report 1\nsignal 11\nrelease zorvane@0.3.1\n");
  // This run starts with the flag stored off, so the report waits. The next run starts a client,
  // which sends it, and that run's closing update sends the queue before exit.
  EXPECT_EQ(run({save(true)}), "ok null\n");
  EXPECT_EQ(run({save(false), update(false)}), "ok null\nok null\n");
  ASSERT_EQ(service_.server().request_count(), 2u);
  Json report = service_.events().at(1);
  EXPECT_EQ(report["message"], "crashed by SIGSEGV");
  EXPECT_EQ(report["tags"]["app"], "zorvane");
}

}  // namespace
}  // namespace zvn

namespace zvn {
namespace {

TEST_F(Diagnostics, InvokeToolSendsNoSecretOrPathInAnyWrittenForm) {
  const std::string home = (dir_.path() / "home" / "ann").string();
  // HOME points into the temp folder, so the tool's own home path is one of the texts that must
  // never leave.
  const std::string env = "XDG_DATA_HOME=" + test::shell_quote(dir_.str()) + " HOME=" + test::shell_quote(home);
  auto run = [&](const std::vector<std::pair<std::string, Json>>& calls) {
    auto run = test::run_invoke("--crash-endpoint " + test::shell_quote(service_.endpoint()) + test::invoke_calls(calls), env);
    EXPECT_EQ(run.status, 0) << run.text;
    return run.text;
  };
  auto save = [](const Json& settings) { return std::pair{std::string("save_settings"), Json{{"settings", settings}}}; };
  auto update = [](const Json& settings) {
    return std::pair{std::string("update_crash_diagnostics"), Json{{"settings", settings}}};
  };
  auto error = [](const std::string& m) { return std::pair{std::string("capture_error"), Json{{"message", m}}}; };
  auto exception = [](const std::string& m, const std::string& context) {
    return std::pair{std::string("capture_exception"), Json{{"message", m}, {"context", context}}};
  };
  const std::string old_key = "k3y+SECRET/42", new_key = "n3w+SECRET/43", token = "tok/new+2";
  const std::string url = "http://10.9.8.7:8096";
  const Json first = settings_record(true, old_key);
  const Json later = settings_record(true, new_key, media_server(url, token));
  const Json off = settings_record(false);
  const std::string film = "/media/nas/Private Film (2001).mkv";

  EXPECT_EQ(run({save(first)}), "ok null\n");
  std::string out = run({
      error("GET https://api.themoviedb.org/3/movie/1?api_key=" + percent_encoded(old_key) + " failed"),
      error("cannot open " + json_escaped(home + "/Movies/Heat (1995).mkv") + " or " + percent_encoded(home + "/x")),
      error("Failed to rename " + film + ": File exists"),
      save(later),
      update(later),
      exception("refused " + percent_encoded(token, true) + " by " + json_escaped(url) + " for " + old_key,
                "\n    at Comp (" + home + "/src/App.tsx:1)\n    at Card (movies/Private Film (2001).mkv:2)"),
      error("Failed to rename movies/Private Film (2001).mkv: File exists"),
      save(off),
      update(off),
  });
  EXPECT_EQ(out, "ok null\nok null\nok null\nok null\nok null\nok null\nok null\nok null\nok null\n");
  // Five requests come from three errors, the exception and the last error. Saves and updates send
  // nothing.
  ASSERT_EQ(service_.server().request_count(), 5u);
  expect_none_sent(service_.server().requests(),
                   {"SECRET", "tok/", "10.9.8.7", home, "Private Film", "/media/", "movies/", "Heat (1995)"});
  auto events = service_.events();
  EXPECT_EQ(events[0]["message"], "GET https://api.themoviedb.org/3/movie/1?api_key=<tmdb-api-key> failed");
  EXPECT_EQ(events[2]["message"], "Failed to rename <path>: File exists");
  // The old key is still replaced after the new settings are saved, alongside the new token and
  // URL.
  EXPECT_EQ(events[3]["message"], "refused <media-server-token> by <media-server-url> for <tmdb-api-key>");
  EXPECT_EQ(events[3]["extra"]["context"], "\n    at Comp (<path>:1)\n    at Card (<path>:2)");
}

// The stored settings, read at the tool's start, keep out the media server's
// address in another letter case and the key encoded twice.
TEST_F(Diagnostics, InvokeToolKeepsOutTheStoredAddressInAnyCaseAndTwiceEncodedKeys) {
  const std::string env = "XDG_DATA_HOME=" + test::shell_quote(dir_.str());
  auto run = [&](const std::vector<std::pair<std::string, Json>>& calls) {
    auto run = test::run_invoke("--crash-endpoint " + test::shell_quote(service_.endpoint()) + test::invoke_calls(calls), env);
    EXPECT_EQ(run.status, 0) << run.text;
    return run.text;
  };
  auto error = [](const std::string& m) { return std::pair{std::string("capture_error"), Json{{"message", m}}}; };
  const Json on = settings_record(true, "k3y+SECRET/42", media_server("http://NAS.Local:32400/secretpath", "tok-9"));
  EXPECT_EQ(run({{"save_settings", Json{{"settings", on}}}}), "ok null\n");
  // Switched off at the end, so the queue is sent before the tool ends.
  const Json off = settings_record(false);
  EXPECT_EQ(run({error("GET http://nas.local:32400/secretpath/library failed"), error("key=k3y%252BSECRET%252F42"),
                 error("x|/media/nas/PrivateFive/y.mkv"), {"save_settings", Json{{"settings", off}}},
                 {"update_crash_diagnostics", Json{{"settings", off}}}}),
            "ok null\nok null\nok null\nok null\nok null\n");
  // Three captures give three requests, and the closing update has sent them all before the run
  // returns.
  ASSERT_EQ(service_.server().request_count(), 3u);
  auto events = service_.events();
  EXPECT_EQ(events[0]["message"], "GET <media-server-url>/library failed");
  EXPECT_EQ(events[1]["message"], "key=<tmdb-api-key>");
  EXPECT_EQ(events[2]["message"], "x|<path>");
  // Both letter cases of the host are searched, since the stored form and the sent form differ
  // only in case.
  expect_none_sent(service_.server().requests(), {"secretpath", "nas.local", "SECRET", "Private"});
}

}  // namespace
}  // namespace zvn
