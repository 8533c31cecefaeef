#include "platform/crash_scrub.hpp"

#include <gtest/gtest.h>

namespace zvn {
namespace {

TEST(CrashScrub, ReplacesSecretsAndPathsUnderHome) {
  crash::ScrubRules rules;
  rules.secrets = {{"abc123", "<key>"}, {"", "<empty>"}, {"tok", "<short>"}, {"tok-long", "<long>"}};
  rules.home = "/home/ann/";
  struct Case {
    std::string name, text, expected;
  };
  const Case cases[] = {
      {"secret everywhere", "bad key abc123 in ?api_key=abc123", "bad key <key> in ?api_key=<key>"},
      {"longer secret goes whole", "value tok-long and tok", "value <long> and <short>"},
      {"path with blanks runs to the end", "cannot read /home/ann/Movies/Heat (1995).mkv", "cannot read <path>"},
      {"quoted paths", "rename \"/home/ann/a b.mkv\" -> '/home/ann/c.mkv'", "rename \"<path>\" -> '<path>'"},
      {"home itself", "HOME=/home/ann", "HOME=<path>"},
      {"home itself before other text", "no access to /home/ann: denied", "no access to <path>"},
      {"home itself in brackets", "failed [/home/ann]", "failed [<path>"},
      {"file URI", "file:///home/ann/x.mkv", "file://<path>"},
      {"tilde path", "see ~/notes.txt", "see <path>"},
      {"other folders untouched", "/home/anna/x and /srv/home/ann/x /home/ann.old /home/anné",
       "/home/anna/x and /srv/home/ann/x /home/ann.old /home/anné"},
      {"no secret, no path", "plain text", "plain text"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(crash::scrub_text(c.text, rules), c.expected);
  }
}

}  // namespace
}  // namespace zvn
