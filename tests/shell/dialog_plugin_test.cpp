// What the file picker hands the page.
#include "shell/dialog_plugin.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zvn {
namespace {

TEST(DialogPlugin, PickedPathsThatAreNotUtf8AreLeftOut) {
  const std::string real = "/films/\xEF\xBF\xBDHeat.mkv";  // a real U+FFFD
  const std::string bytes = "/films/\xFFHeat.mkv";         // no text names it
  struct Case {
    const char* name;
    std::vector<std::string> paths;
    bool multiple;
    Json answer;
  };
  // Paths that are not valid UTF-8 are left out; a lone "\xC3" is an incomplete two-byte sequence.
  // With multiple set, the answer is an array of the rest, possibly empty. Otherwise it is the
  // first valid path, or null when none is valid, the same answer as a cancel.
  const Case cases[] = {
      {"several, one not UTF-8", {"/films/A.mkv", bytes, real}, true, Json::array({"/films/A.mkv", real})},
      {"several, none left", {bytes, "/films/\xC3"}, true, Json::array()},
      {"nothing picked", {}, true, Json::array()},
      {"one", {real}, false, real},
      {"one, not UTF-8: as a cancel", {bytes}, false, nullptr},
      {"a folder not UTF-8 in its middle", {"/srv/\xFE/films"}, false, nullptr},
      {"the first that is UTF-8", {bytes, "/films/B.mkv"}, false, "/films/B.mkv"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(picked_paths_answer(c.paths, c.multiple), c.answer);
  }
}

}  // namespace
}  // namespace zvn
