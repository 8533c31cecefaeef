/*
 * Runs the zvn-invoke tool with four calls whose error texts or command names contain line feeds,
 * tabs, a backslash and an escape character. It checks that the output splits into exactly four
 * lines with those characters escaped.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "test_support.hpp"

namespace zvn {
namespace {

// Each call prints exactly one line, also when its error text holds a line
// feed or other control characters: those, and the backslash, are escaped.
TEST(InvokeTool, EveryCallIsOneLine) {
  test::TempDir dir;
  // A line feed as server_type makes save_settings fail, and its error quotes the value, which
  // must appear escaped as \n between backticks.
  Json settings = {{"tmdb_api_key", ""},
                   {"tmdb_image_limit", 40},
                   {"naming_pattern", "{title} ({year})"},
                   {"generate_nfo", false},
                   {"media_server", {{"server_type", "\n"}, {"url", ""}, {"token", ""}}},
                   {"color_mode", "dark"},
                   {"crash_diagnostics_enabled", false}};
  std::vector<std::pair<std::string, Json>> calls = {
      {"save_settings", {{"settings", settings}}},
      {"scan_health", {{"path", "/no/such\nfolder\t\\x\x1b"}}},
      {test::shell_quote("get\nsettings"), Json::object()},
      {"get_pending_filters", Json::object()},
  };
  auto run = test::run_invoke(test::invoke_calls(calls), "HOME=" + test::shell_quote(dir.str()) +
                                                             " XDG_DATA_HOME=" + test::shell_quote(dir.str()));
  EXPECT_EQ(run.status, 0) << run.text;
  std::vector<std::string> lines;
  // Splits on line feeds. Text after the last one, if any, still counts as a line, and a trailing
  // line feed adds no empty line.
  for (std::size_t at = 0; at < run.text.size();) {
    auto end = run.text.find('\n', at);
    lines.push_back(run.text.substr(at, end - at));
    at = end == std::string::npos ? run.text.size() : end + 1;
  }
  ASSERT_EQ(lines.size(), 4u) << run.text;
  EXPECT_TRUE(lines[0].starts_with("err invalid args `settings` for command `save_settings`: ")) << lines[0];
  EXPECT_NE(lines[0].find("`\\n`"), std::string::npos) << lines[0];
  EXPECT_EQ(lines[1], "err Not a directory: /no/such\\nfolder\\t\\\\x\\u001b");
  // The unknown name, passed through the shell quoted, is escaped in the not-found error as well.
  EXPECT_EQ(lines[2], "err Command get\\nsettings not found");
  EXPECT_EQ(lines[3], "ok []");
}

}  // namespace
}  // namespace zvn
