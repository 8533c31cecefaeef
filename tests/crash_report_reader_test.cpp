// Reports of crashes by signal as read back and turned into events.
#include "platform/crash_report_reader.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "test_support.hpp"

namespace zvn {
namespace {

// Binary mode writes the bytes as given, so the reader sees exactly the "\n" separators of each
// case.
void write(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

TEST(CrashReportReader, ReadsFieldsAndStackAndRefusesOtherFiles) {
  test::TempDir dir;
  struct Case {
    const char* name;
    std::string text;
    bool report;
  };
  // A report needs the "crash-report 1" first line and a signal line. The code and stack lines are
  // optional. Another magic number, or an empty file, gives no report.
  const Case cases[] = {
      {"a report", "crash-report 1\nsignal 11\ncode 1\nstack\n/bin/a(main+0x1) [0x10]\n\n[0x20]\n", true},
      {"no stack", "crash-report 1\nsignal 6\n", true},
      {"no signal", "crash-report 1\ncode 1\nstack\n", false},
      {"another magic", "crash-report 2\nsignal 11\n", false},
      {"empty", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case rewrites the same file, so each read sees only that case's text.
    auto path = dir.path() / "crash-1-2.report";
    write(path, c.text);
    auto report = crash::read_crash_report(path);
    ASSERT_EQ(report.has_value(), c.report);
  }
  // A field line splits at its first blank, so "release a b" keeps "a b" as its value. Lines after
  // "stack" are kept as written, and the blank line between them is dropped.
  write(dir.path() / "r", "crash-report 1\nsignal 11\ncode -6\nrelease a b\nstack\nx(+0x2) [0x3]\n\n[0x4]\n");
  auto report = crash::read_crash_report(dir.path() / "r");
  ASSERT_TRUE(report);
  EXPECT_EQ(report->fields.at("signal"), "11");
  EXPECT_EQ(report->fields.at("code"), "-6");
  EXPECT_EQ(report->fields.at("release"), "a b");
  EXPECT_EQ(report->stack, (std::vector<std::string>{"x(+0x2) [0x3]", "[0x4]"}));
}

TEST(CrashReportReader, EventTakesTheReportsTimeReleaseAndScrubbedFrames) {
  crash::CrashReport report;
  report.fields = {{"signal", "11"}, {"code", "-6"}, {"address", "0x0"}, {"time", "1700000000"},
                   {"release", "zorvane@1.0"}, {"environment", "production"}};
  report.stack = {"/home/ann/bin/zorvane(main+0x1f) [0x5555]", "[0x10]"};
  const std::string release = "now@2.0", environment = "testing", server = "box";
  const Json contexts = Json::object(), modules = Json::array(), tags = {{"t", "/home/ann/x"}}, extra = Json::object();
  crash::ScrubRules rules;
  rules.home = "/home/ann";
  // The source holds the running app's release, environment, server name, shared JSON sections and
  // scrub rules. The fields the report brings take precedence over the source's values.
  crash::EventSource source{release, environment, server, contexts, modules, tags, extra, rules};
  Json e = crash::crash_report_event(source, report);
  // Level is fatal, and the message names the signal. Release and environment come from the
  // report's fields, not the source. Tag values pass through the scrub rules, so a path under
  // rules.home becomes "<path>".
  EXPECT_EQ(e["level"], "fatal");
  EXPECT_EQ(e["message"], "crashed by SIGSEGV");
  EXPECT_EQ(e["timestamp"], "2023-11-14T22:13:20.000Z");
  EXPECT_EQ(e["release"], "zorvane@1.0");
  EXPECT_EQ(e["environment"], "production");
  EXPECT_EQ(e["server_name"], "box");
  EXPECT_EQ(e["tags"]["t"], "<path>");
  const Json& exception = e["exception"];
  EXPECT_EQ(exception["value"], "SIGSEGV");
  EXPECT_EQ(exception["signal"]["number"], 11);
  EXPECT_EQ(exception["signal"]["code"], -6);
  EXPECT_EQ(exception["signal"]["address"], "0x0");
  const Json& frames = exception["stacktrace"]["frames"];
  ASSERT_EQ(frames.size(), 2u);
  // A frame of the form file(function+offset) [address] is split into its parts. The module keeps
  // only the file name, so the home folder in it never leaves. A bare "[address]" frame gets a
  // null module.
  EXPECT_EQ(frames[0]["module"], "zorvane");
  EXPECT_EQ(frames[0]["function"], "main");
  EXPECT_EQ(frames[0]["offset"], "0x1f");
  EXPECT_EQ(frames[0]["address"], "0x5555");
  EXPECT_EQ(frames[1]["module"], nullptr);
  EXPECT_EQ(frames[1]["address"], "0x10");

  // With only a signal field, the message falls back to the signal's number and the release to the
  // source's. The missing address becomes null.
  report.fields = {{"signal", "99"}};
  e = crash::crash_report_event(source, report);
  EXPECT_EQ(e["message"], "crashed by signal 99");
  EXPECT_EQ(e["release"], "now@2.0");
  EXPECT_EQ(e["exception"]["signal"]["address"], nullptr);
}

}  // namespace
}  // namespace zvn
