#include "platform/crash_client.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <malloc.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <stdexcept>
#include <thread>

#include "app.hpp"
#include "fakes/crash_fake.hpp"
#include "platform/fatal.hpp"
#include "test_support.hpp"

extern char** environ;

namespace zvn {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

crash::ClientOptions options_for(const test::FakeCrashService& service,
                                 std::optional<std::string> folder = std::nullopt) {
  crash::ClientOptions o;
  o.endpoint = service.endpoint();
  o.release = "tester@9.9.9";
  o.environment = "testing";
  o.crash_report_folder = std::move(folder);
  return o;
}

TEST(CrashClient, EventCarriesOptionsScopeAndStandardContext) {
  test::FakeCrashService service;
  crash::set_scrub_rules({});
  {
    auto guard = crash::start(options_for(service));
    ASSERT_TRUE(guard) << guard.error();
    EXPECT_TRUE(crash::is_active());
    crash::set_tag("suite", "client");
    crash::set_extra("client_extra", Json::array({1, "two"}));
    crash::capture_message("first message");
    ASSERT_TRUE(service.wait_for(1));
  }
  EXPECT_FALSE(crash::is_active());
  // Without a client nothing is queued or sent.
  crash::capture_message("after close");
  crash::capture_fatal("after close", std::source_location::current());
  EXPECT_EQ(service.server().request_count(), 1u);

  auto request = service.server().requests().at(0);
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.path, "/api/events");
  auto type = request.headers.find("Content-Type");
  ASSERT_NE(type, request.headers.end());
  EXPECT_EQ(type->second, "application/json");

  Json e = service.events().at(0);
  char host[256] = {0};
  gethostname(host, sizeof host - 1);
  EXPECT_EQ(e["protocol"], 1);
  EXPECT_EQ(e["event_id"].get<std::string>().size(), 32u);
  EXPECT_EQ(e["level"], "error");
  EXPECT_EQ(e["message"], "first message");
  EXPECT_EQ(e["release"], "tester@9.9.9");
  EXPECT_EQ(e["environment"], "testing");
  EXPECT_EQ(e["server_name"], host);
  EXPECT_EQ(e["tags"]["suite"], "client");
  EXPECT_EQ(e["extra"]["client_extra"], Json::array({1, "two"}));
  EXPECT_EQ(e["contexts"]["os"]["name"], "Linux");
  EXPECT_TRUE(e["contexts"]["device"]["arch"].is_string());
  EXPECT_EQ(e["contexts"]["runtime"]["name"], "glibc");
  EXPECT_FALSE(e["modules"].empty());
  EXPECT_FALSE(e.contains("exception")) << "messages go without a stack trace";
}

TEST(CrashClient, CaptureQueuesAndCloseFlushesWithinBound) {
  struct Case {
    std::string name;
    std::vector<std::chrono::milliseconds> delays;  // of the service's answers, in turn
    bool one_in_flight;  // an earlier event is being sent when the three are queued
    std::size_t delivered_at_close;  // requests the service has seen when the guard is gone
    std::chrono::milliseconds close_at_least, close_at_most;
  };
  const Case cases[] = {
      // Three answers of 150 ms leave the 2 s bound room on a loaded machine.
      {"slow service: all sent before close returns", {150ms}, false, 3, 400ms, 1900ms},
      // Waiting for the answer, or for the 5 s time-out of the send, would
      // take 5 s; the upper bound leaves a loaded machine room past 2 s.
      {"stuck service: close gives up after 2 s", {8000ms}, false, 1, 1900ms, 3500ms},
      // The next event is taken up after close has begun, so its request
      // times out at the bound itself: close must start nothing after it.
      {"event taken up while closing: nothing starts at the bound", {300ms, 8000ms}, true, 2, 1900ms, 3500ms},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::FakeCrashService service;
    service.set_delays(c.delays);
    auto guard = crash::start(options_for(service));
    ASSERT_TRUE(guard);
    if (c.one_in_flight) {
      crash::capture_message("in flight");
      ASSERT_TRUE(service.wait_for(1));
    }
    for (int i = 0; i < 3; ++i) {
      auto t0 = Clock::now();
      crash::capture_message("queued " + std::to_string(i));
      EXPECT_LT(Clock::now() - t0, 100ms) << "capture must not wait for the service";
    }
    auto t0 = Clock::now();
    { auto closing = std::move(*guard); }
    auto took = Clock::now() - t0;
    EXPECT_GE(took, c.close_at_least);
    EXPECT_LE(took, c.close_at_most);
    EXPECT_FALSE(crash::is_active());
    EXPECT_EQ(service.server().request_count(), c.delivered_at_close);
    // Nor does anything start once close has returned.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(service.server().request_count(), c.delivered_at_close);
  }
}

// Switching reports off and on again restarts the client: what the signal
// handlers need is built once per process, not once per start.
TEST(CrashClient, RestartsDoNotGrowTheHeap) {
  test::FakeCrashService service;
  test::TempDir dir;
  const std::string folder = (dir.path() / "reports").string();
  auto restart = [&] {
    auto guard = crash::start(options_for(service, folder));
    ASSERT_TRUE(guard);
  };
  for (int i = 0; i < 3; ++i) restart();
  const std::size_t before = mallinfo2().uordblks;
  constexpr int RESTARTS = 50;
  for (int i = 0; i < RESTARTS; ++i) restart();
  const std::size_t after = mallinfo2().uordblks;
  EXPECT_LT(after > before ? after - before : 0, RESTARTS * 1024u) << "bytes still allocated after the restarts";
}

// ---- failures that end the process, run in a child process ----

constexpr const char* MODE_ENV = "ZVN_TEST_CRASH_MODE";
constexpr const char* ENDPOINT_ENV = "ZVN_TEST_CRASH_ENDPOINT";
constexpr const char* FOLDER_ENV = "ZVN_TEST_CRASH_FOLDER";

TEST(CrashClientChild, DISABLED_FailsAsTold) {
  const char* mode = std::getenv(MODE_ENV);
  ASSERT_TRUE(mode && std::getenv(ENDPOINT_ENV) && std::getenv(FOLDER_ENV));
  crash::ClientOptions o;
  o.endpoint = std::getenv(ENDPOINT_ENV);
  o.release = "child@1";
  o.environment = "child-env";
  o.crash_report_folder = std::getenv(FOLDER_ENV);
  auto guard = crash::start(o);
  ASSERT_TRUE(guard);
  crash::set_tag("where", "child");
  install_terminate_handler();
  std::string m = mode;
  if (m == "fatal") fatal("child failure token");
  if (m == "fatal-after-many") {
    for (int i = 0; i < 150; ++i) crash::capture_message("noise");  // past the queue's limit
    fatal("child failure token");
  }
  if (m == "fatal-thread") std::thread([] { fatal("child failure token"); }).join();
  if (m == "throw") std::thread([] { throw std::runtime_error("child failure token"); }).join();
  if (m == "fault") {
    static volatile std::uintptr_t address = 0;
    *reinterpret_cast<volatile int*>(address) = 1;
  }
  if (m == "abort") std::abort();
  FAIL() << "unknown mode " << m;
}

struct ChildOutcome {
  int exit_code = -1;    // when it exited
  int signal = 0;        // when a signal ended it
  std::string output;    // standard output and error
};

ChildOutcome run_child(const std::string& mode, const std::string& endpoint, const std::string& folder,
                       const test::TempDir& dir) {
  char self[PATH_MAX] = {0};
  EXPECT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
  std::string out_path = (dir.path() / ("child-" + mode + ".out")).string();
  std::vector<std::string> args = {self, "--gtest_filter=CrashClientChild.DISABLED_FailsAsTold",
                                   "--gtest_also_run_disabled_tests"};
  std::vector<std::string> env = {std::string(MODE_ENV) + "=" + mode, std::string(ENDPOINT_ENV) + "=" + endpoint,
                                  std::string(FOLDER_ENV) + "=" + folder};
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  std::vector<char*> argv, envp;
  for (auto& a : args) argv.push_back(a.data());
  for (auto& e : env) envp.push_back(e.data());
  argv.push_back(nullptr);
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = 0;
  ChildOutcome outcome;
  int rc = posix_spawn(&pid, self, &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  EXPECT_EQ(rc, 0);
  if (rc != 0) return outcome;
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status)) outcome.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) outcome.signal = WTERMSIG(status);
  outcome.output = test::read_file(out_path);
  return outcome;
}

std::vector<std::filesystem::path> reports_in(const std::string& folder) {
  std::vector<std::filesystem::path> out;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) out.push_back(entry.path());
  return out;
}

TEST(CrashClient, FatalFailureIsSentBeforeTheProcessEnds) {
  struct Case {
    std::string mode;
    std::string message;
    std::string source;  // where the failure is located
    bool after_others = false;  // a full queue of events waits to be sent
  };
  const Case cases[] = {{"fatal", "child failure token", "crash_client_test.cpp:"},
                        {"fatal-thread", "child failure token", "crash_client_test.cpp:"},
                        {"throw", "uncaught exception: child failure token", "fatal.cpp:"},
                        {"fatal-after-many", "child failure token", "crash_client_test.cpp:", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    test::TempDir dir;
    test::FakeCrashService service;
    service.set_delay(300ms);  // the child must wait for the answer
    auto child = run_child(c.mode, service.endpoint(), (dir.path() / "reports").string(), dir);
    EXPECT_EQ(child.exit_code, 101) << child.output;
    EXPECT_NE(child.output.find(c.message + " at "), std::string::npos) << child.output;
    EXPECT_NE(child.output.find(c.source), std::string::npos) << child.output;
    EXPECT_TRUE(reports_in((dir.path() / "reports").string()).empty()) << "no second report by signal";
    auto events = service.events();
    if (!c.after_others) {
      ASSERT_EQ(service.server().request_count(), 1u);
    }
    // It goes next, at most behind the one being sent.
    auto fatal_event = std::find_if(events.begin(), events.end(), [](const Json& e) { return e["level"] == "fatal"; });
    ASSERT_NE(fatal_event, events.end());
    EXPECT_LE(fatal_event - events.begin(), 1);
    Json e = *fatal_event;
    EXPECT_EQ(e["message"], c.message);
    EXPECT_EQ(e["release"], "child@1");
    EXPECT_EQ(e["tags"]["where"], "child");
    EXPECT_EQ(e["exception"]["type"], "fatal");
    EXPECT_EQ(e["exception"]["handled"], false);
    EXPECT_GT(e["exception"]["location"]["line"].get<int>(), 0);
    // Our source file, without the folders of the machine it was built on.
    std::string file = e["exception"]["location"]["file"];
    EXPECT_TRUE(file.ends_with(c.source.substr(0, c.source.size() - 1))) << file;
    EXPECT_NE(file.front(), '/') << file;
    EXPECT_GE(e["exception"]["stacktrace"]["frames"].size(), 3u);
    EXPECT_TRUE(e["thread"]["id"].is_number());
  }
}

// Reports that close gave up on keep their files and are free again: later
// starts in the same run send them, ten a start, each once.
TEST(CrashClient, ReportsDroppedAtCloseAreSentByALaterStart) {
  test::TempDir dir;
  constexpr int REPORTS = 15;
  for (int i = 1; i <= REPORTS; ++i) {
    // The signal code tells the reports apart.
    dir.write("reports/crash-" + std::to_string(1700000000 + i) + "-" + std::to_string(100 + i) + ".report",
              "crash-report 1\nsignal 11\ncode " + std::to_string(i) + "\nstack\n[0x10]\n");
  }
  const std::string folder = (dir.path() / "reports").string();

  // A service that answers only that it failed, the first time at once and
  // then after the bound, started against twice: each start takes up ten
  // reports, and close drops what it has not sent. In the first round the
  // second report is taken up while closing, so the bound cuts its request
  // short. The service outlives the test's last start, so the requests it
  // holds end with its answer.
  test::FakeCrashService stuck;
  stuck.set_status(503);
  stuck.set_delays({300ms, 3s});
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const std::size_t seen = stuck.server().request_count();
    auto guard = crash::start(options_for(stuck, folder));
    ASSERT_TRUE(guard);
    ASSERT_TRUE(stuck.wait_for(seen + 1));
    auto t0 = Clock::now();
    { auto closing = std::move(*guard); }
    EXPECT_GE(Clock::now() - t0, 1900ms) << "close waited for the queue";
  }
  const std::size_t stuck_seen = stuck.server().request_count();
  EXPECT_EQ(reports_in(folder).size(), std::size_t(REPORTS)) << "an unanswered report is kept";

  test::FakeCrashService service;
  {
    auto guard = crash::start(options_for(service, folder));
    ASSERT_TRUE(guard);
    ASSERT_TRUE(service.wait_for(10));
  }
  EXPECT_EQ(service.server().request_count(), 10u) << "ten a start";
  // The rest at later starts; a report whose request is still waiting for
  // the first service is taken up once it has been answered.
  auto until = Clock::now() + 15s;
  while (!reports_in(folder).empty() && Clock::now() < until) {
    auto guard = crash::start(options_for(service, folder));
    ASSERT_TRUE(guard);
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_TRUE(reports_in(folder).empty()) << "every report was answered and deleted";
  std::set<int> codes;
  for (const auto& e : service.events()) codes.insert(e["exception"]["signal"]["code"].get<int>());
  EXPECT_EQ(service.server().request_count(), std::size_t(REPORTS)) << "each report is sent once";
  EXPECT_EQ(codes.size(), std::size_t(REPORTS));
  EXPECT_EQ(stuck.server().request_count(), stuck_seen) << "no dropped report went to the first service";
}

TEST(CrashClient, CrashBySignalIsWrittenThenSentAtNextStart) {
#ifdef ZVN_SANITIZED
  GTEST_SKIP() << "AddressSanitizer takes SIGSEGV and reports the crash itself, so the child's own handler "
                  "never writes its report";
#endif
  struct Case {
    std::string mode;
    int signal;
    std::string name;
    bool from_kernel;  // a fault repeats after the handler; a sent signal is sent again
  };
  const Case cases[] = {{"fault", SIGSEGV, "SIGSEGV", true}, {"abort", SIGABRT, "SIGABRT", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    test::TempDir dir;
    const std::string folder = (dir.path() / "reports").string();
    test::FakeCrashService service;
    auto child = run_child(c.mode, service.endpoint(), folder, dir);
    EXPECT_EQ(child.signal, c.signal) << "the crash still ends the process by its signal\n" << child.output;
    EXPECT_EQ(service.server().request_count(), 0u) << "nothing is sent from the handler";
    auto files = reports_in(folder);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_TRUE(files[0].filename().string().starts_with("crash-"));
    std::string report = test::read_file(files[0]);
    EXPECT_TRUE(report.starts_with("crash-report 1\nsignal " + std::to_string(c.signal) + "\n")) << report;
    EXPECT_NE(report.find("\nrelease child@1\n"), std::string::npos);

    // Not delivered: the report stays for the next start.
    service.set_status(503);
    {
      auto guard = crash::start(options_for(service, folder));
      ASSERT_TRUE(guard);
      ASSERT_TRUE(service.wait_for(1));
    }
    EXPECT_EQ(reports_in(folder).size(), 1u);

    service.set_status(200);
    {
      auto guard = crash::start(options_for(service, folder));
      ASSERT_TRUE(guard);
      ASSERT_TRUE(service.wait_for(2));
    }
    EXPECT_TRUE(reports_in(folder).empty()) << "an accepted report is deleted";

    Json e = service.events().at(1);
    EXPECT_EQ(e["level"], "fatal");
    EXPECT_EQ(e["release"], "child@1");
    EXPECT_EQ(e["environment"], "child-env");
    EXPECT_EQ(e["exception"]["type"], "signal");
    EXPECT_EQ(e["exception"]["value"], c.name);
    EXPECT_EQ(e["exception"]["signal"]["number"], c.signal);
    EXPECT_EQ(e["exception"]["signal"]["code"].get<int>() > 0, c.from_kernel);
    EXPECT_FALSE(e["exception"]["stacktrace"]["frames"].empty());
    EXPECT_NE(service.events().at(0)["event_id"], e["event_id"]);
  }
}

}  // namespace
}  // namespace zvn
