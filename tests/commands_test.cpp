/*
 * Checks the command layer from outside: the fixed order of the command table and which entries
 * are async, how dispatch_command reports whether a name was handled and when its answer arrives,
 * the exact error texts of the argument readers, and that spawn_task runs tasks side by side.
 * Reader errors share one shape, "invalid args `key` for command `name`: " followed by the
 * reader's own message, and dispatch and the invoke tool pass that text on unchanged. The last
 * test runs the invoke tool, which prints one "err" or result line for each name and argument
 * pair.
 */
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "commands.hpp"
#include "platform/runtime.hpp"
#include "test_support.hpp"

namespace zvn {
namespace {

using test::call_command;

// The table must hold these thirty names in exactly this order, and only the six names in the set
// below may be async.
TEST(CommandTable, ThirtyDistinctNamesInOrder) {
  const std::array<std::string_view, 30> expected = {
      "rename_files",       "tmdb_search",        "tmdb_images",       "scan_folder",
      "preview_renames",    "preview_renames_tmdb", "get_settings",    "save_settings",
      "refresh_media_server", "test_media_server", "get_active_filters", "get_pending_filters",
      "all_patterns",       "record_confirmed",   "batch_scan",        "confirm_promotion",
      "reject_promotion",   "add_protected",      "remove_protected",  "get_dismissed",
      "undismiss",          "add_manual",         "remove_filter",     "toggle_active",
      "smart_match_filename", "save_correction",  "scan_health",       "update_crash_diagnostics",
      "capture_error",      "capture_exception"};
  // A set is used so the async names are compared without regard to their order in the table.
  std::set<std::string_view> async;
  for (std::size_t i = 0; i < COMMAND_TABLE.size(); ++i) {
    EXPECT_EQ(COMMAND_TABLE[i].name, expected[i]);
    if (COMMAND_TABLE[i].kind == CommandKind::async) async.insert(COMMAND_TABLE[i].name);
  }
  EXPECT_EQ(async, (std::set<std::string_view>{"rename_files", "tmdb_search", "tmdb_images", "preview_renames_tmdb",
                                               "test_media_server", "refresh_media_server"}));
}

TEST(Dispatch, UnknownNamesAreNotHandled) {
  AppHandle app;
  // A change of case or a trailing space already makes a name unknown, so matching is exact; the
  // other names are simply absent from the table.
  for (const char* name : {"Scan_folder", "scan_folder ", "", "clean_folders", "undo_last", "set_default_folder",
                           "get_default_folder"}) {
    SCOPED_TRACE(name);
    auto out = call_command(name, "{}", app);
    EXPECT_FALSE(out.handled);
    EXPECT_FALSE(out.answered);
  }
  EXPECT_EQ(command_not_found("Scan_folder"), "Command Scan_folder not found");
}

TEST(Dispatch, SynchronousAnswerBeforeReturn) {
  AppHandle app;
  std::atomic<bool> answered{false};
  // Both callbacks set the same flag, so this test checks only that an answer came, not whether it
  // was a success.
  AnswerHandle answer([&](std::string) { answered = true; }, [&](std::string) { answered = true; });
  // The flag is read right after the call returns, with no waiting, so a synchronous command must
  // answer inside dispatch_command itself.
  bool handled = dispatch_command(CommandRequest{"scan_folder", ArgBody{Json::object()}, answer,
                                                 std::make_shared<const AppHandle>(app)});
  EXPECT_TRUE(handled);
  EXPECT_TRUE(answered);
}

TEST(Dispatch, AsynchronousArgumentFailureArrivesFromTheTask) {
  AppHandle app;
  // An async command still counts as handled when its arguments are bad; the failure comes back as
  // an error answer, not as a false return.
  auto out = call_command("test_media_server", "{}", app);
  ASSERT_TRUE(out.handled);
  ASSERT_TRUE(out.answered);
  EXPECT_FALSE(out.ok);
  EXPECT_EQ(out.text,
            "invalid args `config` for command `test_media_server`: command test_media_server missing required key "
            "config");
}

// An array, an object with an extra field, and an object-valued variant all parse and reach the
// disabled message. A wrongly cased variant or a missing token fails earlier, during argument
// parsing, with a serde-style text.
TEST(Dispatch, MediaServerCommands) {
  AppHandle app;
  struct Case {
    const char* args;
    bool ok;
    const char* text;
  } cases[] = {
      {R"({"config":["plex","u","t"]})", false, "Media server connection is temporarily disabled."},
      {R"({"config":{"server_type":"jellyfin","url":"u","token":"t","extra":1}})", false,
       "Media server connection is temporarily disabled."},
      {R"({"config":{"server_type":{"kodi":null},"url":"u","token":"t"}})", false,
       "Media server connection is temporarily disabled."},
      {R"({"config":{"server_type":"Plex","url":"u","token":"t"}})", false,
       "invalid args `config` for command `test_media_server`: unknown variant `Plex`, expected one of `plex`, "
       "`jellyfin`, `emby`, `kodi`"},
      {R"({"config":{"server_type":"emby","url":"u"}})", false,
       "invalid args `config` for command `test_media_server`: missing field `token`"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    auto out = call_command("test_media_server", c.args, app);
    ASSERT_TRUE(out.answered);
    EXPECT_EQ(out.ok, c.ok);
    EXPECT_EQ(out.text, c.text);
  }
  // refresh_media_server takes no arguments and succeeds with the JSON text null.
  auto refresh = call_command("refresh_media_server", "{}", app);
  ASSERT_TRUE(refresh.answered);
  EXPECT_TRUE(refresh.ok);
  EXPECT_EQ(refresh.text, "null");
}

// Dereferences the parse result directly, so callers pass only bodies that are valid JSON.
Json args(const char* text) { return *parse_argument_body(text); }

// An absent key and a null both read as "no value". An empty or padded string comes back verbatim,
// with no trimming. Any other type is an error.
TEST(ArgumentReaders, Texts) {
  struct Case {
    const char* body;
    std::optional<std::string> year;  // expected value when read
    const char* error;
  } cases[] = {
      {R"({"query":"x"})", std::nullopt, nullptr},
      {R"({"query":"x","year":null})", std::nullopt, nullptr},
      {R"({"query":"x","year":""})", std::string(""), nullptr},
      {R"({"query":"x","year":" 1999 "})", std::string(" 1999 "), nullptr},
      {R"({"year":1999})", std::nullopt, "invalid args `year` for command `tmdb_search`: invalid type: integer `1999`, expected a string"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    Json body = args(c.body);
    ArgBody arg_body{body};
    CommandArgs a{"tmdb_search", arg_body};
    auto year = read_optional_text_arg(a, "year");
    if (c.error) {
      ASSERT_FALSE(year);
      EXPECT_EQ(year.error(), c.error);
    } else {
      ASSERT_TRUE(year);
      EXPECT_EQ(*year, c.year);
    }
  }
}

// The u64 reader rejects every float, even 12.0, and 1e3 is reported as 1000.0. 2^64-1 is
// accepted, while 2^64 no longer fits and arrives as a float. A body that is not an object, or a
// key that differs only in case, counts as missing.
TEST(ArgumentReaders, ScalarRejections) {
  struct Case {
    const char* body;
    const char* key;
    const char* error;  // nullptr: accepted
  } cases[] = {
      {R"({"tmdbId":12.0})", "tmdbId", "invalid type: floating point `12.0`, expected u64"},
      {R"({"tmdbId":1e3})", "tmdbId", "invalid type: floating point `1000.0`, expected u64"},
      {R"({"tmdbId":-1})", "tmdbId", "invalid value: integer `-1`, expected u64"},
      {R"({"tmdbId":18446744073709551615})", "tmdbId", nullptr},
      {R"({"tmdbId":18446744073709551616})", "tmdbId",
       "invalid type: floating point `1.8446744073709552e19`, expected u64"},
      {R"({"tmdbId":"5"})", "tmdbId", "invalid type: string \"5\", expected u64"},
      {R"({"autoPromote":"true"})", "autoPromote", "invalid type: string \"true\", expected a boolean"},
      {R"({"autoPromote":1})", "autoPromote", "invalid type: integer `1`, expected a boolean"},
      {R"({"autoPromote":false})", "autoPromote", nullptr},
      {R"({"paths":["a",1,"c"]})", "paths", "invalid type: integer `1`, expected a string"},
      {R"({"paths":"a"})", "paths", "invalid type: string \"a\", expected a sequence"},
      {R"({"paths":[]})", "paths", nullptr},
      {R"({"path":null})", "path", "invalid type: null, expected a string"},
      {R"({"path":""})", "path", nullptr},
      {R"(["a"])", "path", "command cmd missing required key path"},
      {R"({"Path":"x"})", "path", "command cmd missing required key path"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    Json body = args(c.body);
    ArgBody arg_body{body};
    CommandArgs a{"cmd", arg_body};
    std::string key = c.key;
    Status st;
    // Each case runs the one reader chosen by its key, and map discards the value so only success
    // or the error text is compared.
    if (key == "tmdbId") st = read_u64_arg(a, key).map([](auto) {});
    if (key == "autoPromote") st = read_bool_arg(a, key).map([](auto) {});
    if (key == "paths") st = read_text_list_arg(a, key).map([](auto) {});
    if (key == "path") st = read_text_arg(a, key).map([](auto) {});
    if (c.error) {
      ASSERT_FALSE(st);
      EXPECT_EQ(st.error(), "invalid args `" + key + "` for command `cmd`: " + c.error);
    } else {
      EXPECT_TRUE(st) << st.error();
    }
  }
}

// A raw bytes body has no keys, so the required read fails with a message naming the bytes
// payload.
TEST(ArgumentReaders, RawBytesBody) {
  ArgBody body{RawBytes{"abc"}};
  CommandArgs a{"scan_folder", body};
  EXPECT_EQ(read_text_arg(a, "path").error(),
            "invalid args `path` for command `scan_folder`: command scan_folder expected a value for key path but "
            "the IPC call used a bytes payload");
  // Optional keys are not read from a raw body either.
  EXPECT_FALSE(read_optional_text_arg(a, "year"));
}

// The first task blocks until the test lets it go, so the order {2, 1} can only appear if the
// second task runs without waiting for the first. A runtime that ran tasks one after another would
// stall for 10 s and record {1, 2}.
TEST(Runtime, TasksFinishInTheirOwnOrder) {
  struct State {
    std::mutex m;
    std::condition_variable changed;
    bool slow_may_finish = false;
    std::vector<int> order;
  };
  auto state = std::make_shared<State>();  // tasks may outlive a failed test
  spawn_task([state] {
    std::unique_lock lock(state->m);
    state->changed.wait_for(lock, std::chrono::seconds(10), [&] { return state->slow_may_finish; });
    state->order.push_back(1);
    state->changed.notify_all();
  });
  spawn_task([state] {
    std::lock_guard lock(state->m);
    state->order.push_back(2);
    state->changed.notify_all();
  });
  std::unique_lock lock(state->m);
  // The second finishes while the first still waits for its turn.
  EXPECT_TRUE(state->changed.wait_for(lock, std::chrono::seconds(10), [&] { return !state->order.empty(); }));
  state->slow_may_finish = true;
  state->changed.notify_all();
  EXPECT_TRUE(state->changed.wait_for(lock, std::chrono::seconds(15), [&] { return state->order.size() == 2; }));
  EXPECT_EQ(state->order, (std::vector<int>{2, 1}));
}

// With 8 processors this spawns 11 tasks, and every one must be running at once before any can
// finish. A pool capped at the processor count would stop at "8 of 11 started".
TEST(Runtime, BlockedTasksDoNotHoldBackLaterOnes) {
  // More tasks than processors, each blocked until every one has started.
  const int count = static_cast<int>(std::max(1u, std::thread::hardware_concurrency())) + 3;
  struct State {
    std::mutex m;
    std::condition_variable changed;
    int started = 0, finished = 0;
  };
  auto state = std::make_shared<State>();  // tasks may outlive a failed test
  for (int i = 0; i < count; ++i) {
    spawn_task([state, count] {
      std::unique_lock lock(state->m);
      ++state->started;
      state->changed.notify_all();
      // Each task releases the lock while it waits, so the others can start and increment the
      // count.
      state->changed.wait_for(lock, std::chrono::seconds(10), [&] { return state->started == count; });
      ++state->finished;
      state->changed.notify_all();
    });
  }
  std::unique_lock lock(state->m);
  EXPECT_TRUE(state->changed.wait_for(lock, std::chrono::seconds(5), [&] { return state->started == count; }))
      << state->started << " of " << count << " started";
  // The result of this wait is not asserted; the EXPECT_EQ below reports the final count instead.
  state->changed.wait_for(lock, std::chrono::seconds(15), [&] { return state->finished == count; });
  EXPECT_EQ(state->finished, count);
}

std::string run_invoke(const std::string& arguments) { return test::run_invoke(arguments).text; }

// HOME points at a temporary folder and XDG_DATA_HOME is unset, so any data path derived from them
// lands in that folder.
TEST(ZvnInvoke, PrintsOneLinePerCall) {
  test::TempDir dir;
  test::ScopedEnv home("HOME", dir.str());
  test::ScopedEnv xdg("XDG_DATA_HOME", std::nullopt);
  // Three name and argument pairs give three lines, one per call. An unknown name or a failing
  // command prints its error and the run goes on.
  EXPECT_EQ(run_invoke("scan_folder '{}' Scan_folder '{}' test_media_server '{\"config\":[\"plex\",\"u\",\"t\"]}'"),
            "err invalid args `path` for command `scan_folder`: command scan_folder missing required key path\n"
            "err Command Scan_folder not found\n"
            "err Media server connection is temporarily disabled.\n");
  // A name without arguments, or arguments that are not valid JSON, makes the tool print its usage
  // text instead.
  EXPECT_NE(run_invoke("scan_folder").find("usage"), std::string::npos);
  EXPECT_NE(run_invoke("scan_folder '{'").find("usage"), std::string::npos);
}

}  // namespace
}  // namespace zvn
