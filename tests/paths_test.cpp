/*
 * Table tests for the path helpers: file name, stem, extension, parent, join_path and
 * nfo_path_for_video. Each case feeds one path string and compares every helper's answer, with
 * nullopt standing for "no such part".
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/paths.hpp"

namespace zvn {
namespace {

using Opt = std::optional<std::string>;

// Copies the string_view into an owned string so it compares directly with the expected Opt
// values.
Opt own(std::optional<std::string_view> v) { return v ? Opt(std::string(*v)) : std::nullopt; }

// The table pins down these rules. Trailing separators and a trailing "." are ignored, and ".." or
// "." has no name. A dot only at the first character gives no extension, while a trailing dot
// gives an empty one. A bare name has an empty parent and the root has none.
TEST(PathRules, FileNameStemExtensionParent) {
  struct Case {
    const char* path;
    Opt name, stem, ext, parent;
  };
  // `none` (absent) is distinct from "" (present but empty), as in "Heat." where the extension is
  // "".
  const Opt none;
  const Case cases[] = {
      {"Heat.mkv", "Heat.mkv", "Heat", "mkv", ""},
      {"/films/Heat.MKV", "Heat.MKV", "Heat", "MKV", "/films"},
      {"/films/a.b.mkv", "a.b.mkv", "a.b", "mkv", "/films"},
      {"/films/Heat", "Heat", "Heat", none, "/films"},
      {"/films/.mkv", ".mkv", ".mkv", none, "/films"},  // only dot is the first character
      {"/films/Heat.", "Heat.", "Heat", "", "/films"},  // trailing dot: empty extension
      {"/films/..mkv", "..mkv", ".", "mkv", "/films"},
      {"/films/...", "...", "..", "", "/films"},
      {"/films/Heat.mkv/", "Heat.mkv", "Heat", "mkv", "/films"},  // trailing separators ignored
      {"/films//Heat.mkv//", "Heat.mkv", "Heat", "mkv", "/films"},
      {"/films/Heat.mkv/.", "Heat.mkv", "Heat", "mkv", "/films"},  // a trailing "." is no component
      {"/films/./Heat.mkv", "Heat.mkv", "Heat", "mkv", "/films"},
      {"./Heat.mkv", "Heat.mkv", "Heat", "mkv", "."},
      {"/Heat.mkv", "Heat.mkv", "Heat", "mkv", "/"},
      {"//Heat.mkv", "Heat.mkv", "Heat", "mkv", "/"},
      {"/films/..", none, none, none, "/films"},
      {"..", none, none, none, ""},
      {".", none, none, none, ""},
      {"/", none, none, none, none},
      {"///", none, none, none, none},
      {"", none, none, none, none},
      {"a/b/../c.mkv", "c.mkv", "c", "mkv", "a/b/.."},
      {"a/.", "a", "a", none, ""},
      {"./.", none, none, none, ""},
      {"/.", none, none, none, none},
      {"./a/./", "a", "a", none, "."},
  };
  // Every helper runs on every path, so one table covers all four rules at once.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("path \"") + c.path + "\"");
    EXPECT_EQ(own(path_file_name(c.path)), c.name);
    EXPECT_EQ(own(path_stem(c.path)), c.stem);
    EXPECT_EQ(own(path_extension(c.path)), c.ext);
    EXPECT_EQ(own(path_parent(c.path)), c.parent);
  }
}

// join_path adds a separator only when the base lacks one. An empty base leaves the tail bare, and
// an absolute tail replaces the base.
TEST(PathRules, JoinPath) {
  struct Case {
    const char* base;
    const char* tail;
    const char* joined;
  };
  const Case cases[] = {
      {"/films", "Heat.mkv", "/films/Heat.mkv"},
      {"/films/", "Heat.mkv", "/films/Heat.mkv"},  // no second separator
      {"", "Heat.mkv", "Heat.mkv"},                 // bare name stays bare
      {"/", "Heat.mkv", "/Heat.mkv"},
      {".", "Heat.mkv", "./Heat.mkv"},
      {"/films", "/elsewhere/Heat.mkv", "/elsewhere/Heat.mkv"},  // an absolute tail stands alone
      {"/films", "", "/films/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.base) + " + " + c.tail);
    EXPECT_EQ(join_path(c.base, c.tail), c.joined);
  }
}

// The nfo path swaps the extension for .nfo, or appends .nfo when there is none. Only the last dot
// counts, so "a.b.mkv" gives "a.b.nfo". A path with no file name, such as "/films/..", gives
// nullopt.
TEST(PathRules, NfoNameOfAVideo) {
  struct Case {
    const char* video;
    std::optional<std::string> nfo;
  };
  const Case cases[] = {
      {"/films/Heat (1995).mkv", "/films/Heat (1995).nfo"},
      {"/films/a.b.mkv", "/films/a.b.nfo"},
      {"/films/Heat", "/films/Heat.nfo"},
      {"Heat.mkv", "Heat.nfo"},
      {"/films/..", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.video);
    EXPECT_EQ(nfo_path_for_video(c.video), c.nfo);
  }

}

}  // namespace
}  // namespace zvn
