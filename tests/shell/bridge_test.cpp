// The bridge's checks and its injected script.
#include "shell/bridge.hpp"

#include <gtest/gtest.h>

#include <set>

namespace zvn {
namespace {

TEST(InvokeBridge, KeysAreFreshHexAtEveryStart) {
  std::set<std::string> keys;
  for (int i = 0; i < 20; ++i) {
    // Twenty keys must each be 32 lowercase hex characters and all distinct. One repeat would
    // leave the set smaller than 20.
    std::string key = generate_invoke_key();
    EXPECT_EQ(key.size(), 32u);
    EXPECT_EQ(key.find_first_not_of("0123456789abcdef"), std::string::npos);
    keys.insert(key);
  }
  EXPECT_EQ(keys.size(), 20u);
}

TEST(InvokeBridge, CallsNeedTheKeyAndOneOfOurOrigins) {
  const std::string key = "0123456789abcdef0123456789abcdef";
  const std::vector<std::string> ours = {"zorvane://localhost"};
  struct Case {
    const char* name;
    std::string sent;
    std::optional<std::string> origin;
    bool accepted;
  };
  // The key must be equal in full: a prefix or an extra character is refused. The origin must be
  // present and appear in the list.
  const Case cases[] = {
      {"our key from our page", key, "zorvane://localhost", true},
      {"another key", "0123456789abcdef0123456789abcdee", "zorvane://localhost", false},
      {"empty key", "", "zorvane://localhost", false},
      {"key with a tail", key + "0", "zorvane://localhost", false},
      {"key prefix", key.substr(0, 31), "zorvane://localhost", false},
      {"another origin", key, "http://127.0.0.1:1430", false},
      {"no origin", key, std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(accept_call(c.sent, key, c.origin, ours), c.accepted);
  }
  // An empty expected key does not admit an empty sent key, even from an allowed origin.
  EXPECT_FALSE(accept_call("", "", std::string("zorvane://localhost"), ours));
}

TEST(InvokeBridge, PluginNamesSplitIntoPluginAndOperation) {
  struct Case {
    const char* name;
    std::optional<std::pair<std::string, std::string>> split;
  };
  // A name splits only with the exact lowercase "plugin:" prefix followed by a non-empty plugin, a
  // "|" and a non-empty operation. Everything else gives nullopt.
  const Case cases[] = {
      {"plugin:dialog|open", std::pair<std::string, std::string>{"dialog", "open"}},
      {"plugin:opener|open_url", std::pair<std::string, std::string>{"opener", "open_url"}},
      {"plugin:dialog", std::nullopt},
      {"plugin:|open", std::nullopt},
      {"plugin:dialog|", std::nullopt},
      {"Plugin:dialog|open", std::nullopt},
      {"scan_folder", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto parsed = parse_plugin_command(c.name);
    ASSERT_EQ(parsed.has_value(), c.split.has_value());
    if (parsed) {
      EXPECT_EQ(parsed->plugin, c.split->first);
      EXPECT_EQ(parsed->operation, c.split->second);
    }
  }
}

TEST(InvokeBridge, ScriptCarriesTheKeyAndDefinesTheEntryPoint) {
  std::string script = bridge_script("feedfacefeedfacefeedfacefeedface");
  // The key must appear as a double-quoted JavaScript string. The script must also reach the
  // zvnInvoke message handler and name "__ZVN_INTERNALS__".
  EXPECT_NE(script.find("\"feedfacefeedfacefeedfacefeedface\""), std::string::npos);
  EXPECT_NE(script.find("window.webkit.messageHandlers.zvnInvoke"), std::string::npos);
  EXPECT_NE(script.find("\"__ZVN_INTERNALS__\""), std::string::npos);
  EXPECT_EQ(script.find('@'), std::string::npos) << "a placeholder was left in the script";
}

}  // namespace
}  // namespace zvn
