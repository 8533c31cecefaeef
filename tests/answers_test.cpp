/*
 * Checks that answer_text and the streaming JsonWriter produce, byte for byte, what write_compact
 * writes for the equivalent Json tree. The cases cover escapes, number limits, empty containers
 * and member order. Other tests check that text which is not UTF-8 makes answer_text fail with the
 * same message that write_compact throws. Each expected tree is built by hand (write_like,
 * pattern_tree) so the two writing paths can be compared directly.
 */
#include <gtest/gtest.h>

#include "answers.hpp"
#include "support/record_trees.hpp"

namespace zvn {
namespace {

// What the tree form writes, for the same value written by hand.
void write_like(JsonWriter& out, const Json& v) {
  // Walks the tree depth-first and replays each node as the matching JsonWriter call, in tree
  // order.
  if (v.is_object()) {
    out.begin_object();
    for (const auto& [key, member] : v.items()) {
      out.key(key);
      write_like(out, member);
    }
    out.end_object();
  } else if (v.is_array()) {
    out.begin_array();
    for (const auto& element : v) write_like(out, element);
    out.end_array();
  } else if (v.is_string()) {
    out.value(v.get_ref<const std::string&>());
  } else if (v.is_number_unsigned()) {
    // Unsigned integers go through the uint64 overload, so values up to 18446744073709551615 keep
    // every digit.
    out.value(v.get<std::uint64_t>());
  } else if (v.is_boolean()) {
    out.value(v.get<bool>());
  } else if (v.is_null()) {
    out.null();
  } else {
    // Signed and floating-point numbers fall through to the generic overload.
    out.value(v);
  }
}

TEST(JsonWriter, WritesWhatTheCompactWriterWrites) {
  struct Case {
    const char* name;
    Json value;
  } cases[] = {
      {"empty object", Json::object()},
      {"empty array", Json::array()},
      {"nested", Json::parse(R"({"a":[1,{"b":null},[],{}],"c":{"d":[true,false]},"e":"x"})")},
      {"escapes", Json(std::string("q\"b\\\b\f\n\r\t\x01\x1f\x7f") + "\xc3\xa9\xe2\x80\x94")},
      {"numbers", Json::parse(R"([0,18446744073709551615,-3,1.5,7.0,1e300,0.1])")},
      {"array of objects", Json::parse(R"([{"k":"v"},{"k":"w"}])")},
  };
  // Each case names itself in SCOPED_TRACE, so a failure shows which value differed.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text;
    JsonWriter out(text);
    write_like(out, c.value);
    EXPECT_EQ(text, write_compact(c.value));
  }
}

TEST(JsonWriter, RefusesInvalidUtf8AsTheCompactWriterDoes) {
  // 0xff never occurs in UTF-8. The tree writer's message is captured first, then answer_text must
  // return that same text as its error.
  const std::string bad = "a\xff";
  std::string compact_error;
  try {
    write_compact(Json(bad));
  } catch (const std::exception& e) {
    compact_error = e.what();
  }
  ASSERT_FALSE(compact_error.empty());
  VideoFile file;
  file.path = bad;
  std::vector<VideoFile> files{file};
  auto text = answer_text(files);
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error(), compact_error);
}

TEST(Answers, PreviewTextEqualsItsTreeForm) {
  // The three previews cover no metadata at all, full metadata with confidence 255, and metadata
  // without a poster and genres.
  NfoMeta meta{"Heat", "1995", "A \"plot\"\n", 8.25, 170, {"Crime", "Drama"}, "Michael Mann", {"Al", "Bob"}, 949,
               std::string("/p.jpg")};
  RenamePreview bare{"/m/Heat.1995.mkv", "Heat.1995.mkv", "Heat (1995).mkv", "Heat", std::nullopt, std::nullopt,
                     0, std::nullopt};
  RenamePreview full{"/m/Heat.1995.mkv", "Heat.1995.mkv", "Heat (1995).mkv", "Heat", "1995", 949, 255, meta};
  NfoMeta no_poster = meta;
  no_poster.poster_url.reset();
  no_poster.genres.clear();
  RenamePreview partial = full;
  partial.nfo_meta = no_poster;
  std::vector<RenamePreview> previews{bare, full, partial};
  auto text = answer_text(previews);
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, write_compact(to_json_array(previews)));
}

TEST(Answers, HealthAndFileTexts) {
  CollectionHealth health;
  health.total_files = 2;
  health.issues = {{"missing_nfo", "/a/x.mkv", "No NFO"}, {"edition_tag", "/a/\xc3\xa9.mkv", "tag \"4k\""}};
  auto text = answer_text(health);
  ASSERT_TRUE(text);
  EXPECT_EQ(*text,
            R"({"total_files":2,"issues":[{"kind":"missing_nfo","path":"/a/x.mkv","detail":"No NFO"},)"
            "{\"kind\":\"edition_tag\",\"path\":\"/a/\xc3\xa9.mkv\",\"detail\":\"tag \\\"4k\\\"\"}]}");

  // The second file has size 0. The empty list below must write "[]".
  std::vector<VideoFile> files{{"/a/b.mkv", "b.mkv", "b", "mkv", 12}, {"/a/c.ts", "c.ts", "c", "ts", 0}};
  auto listed = answer_text(files);
  ASSERT_TRUE(listed);
  EXPECT_EQ(*listed, R"([{"path":"/a/b.mkv","filename":"b.mkv","stem":"b","ext":"mkv","size_bytes":12},)"
                     R"({"path":"/a/c.ts","filename":"c.ts","stem":"c","ext":"ts","size_bytes":0}])");
  EXPECT_EQ(*answer_text(std::vector<VideoFile>{}), "[]");
}

// The tree the answers were built as: members in order, repeats kept.
Json pattern_tree(const AllPatterns& patterns) {
  // append_member is used instead of operator[], so the members stay in the order of
  // patterns.words.
  Json out = Json::object();
  for (const auto& [word, e] : patterns.words) {
    Json j = Json::object();
    j["count"] = e.count;
    j["active"] = e.active;
    j["protected"] = e.is_protected;
    j["pending"] = e.pending;
    append_member(out, word, std::move(j));
  }
  return out;
}

TEST(LearningAnswers, PatternsWriteTheirTreeForm) {
  struct Case {
    const char* name;
    AllPatterns patterns;
    std::string expected;
  };
  // 4294967295 is the largest 32-bit count. The last case mixes escaped control characters,
  // non-ASCII text and an empty word, with order kept.
  const std::vector<Case> cases = {
      {"none", {}, "{}"},
      {"every flag and the largest count",
       {{{"Yify", {4294967295u, true, true, true}}, {"evo", {0, false, false, false}}}},
       R"({"Yify":{"count":4294967295,"active":true,"protected":true,"pending":true},)"
       R"("evo":{"count":0,"active":false,"protected":false,"pending":false}})"},
      {"words escaped, order kept",
       {{{"t\"q\\\t\x01", {1, false, false, true}}, {"Straße", {2, true, false, false}}, {"", {0, true, false, false}}}},
       R"({"t\"q\\\t\u0001":{"count":1,"active":false,"protected":false,"pending":true},)"
       R"("Straße":{"count":2,"active":true,"protected":false,"pending":false},)"
       R"("":{"count":0,"active":true,"protected":false,"pending":false}})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto text = answer_text(c.patterns);
    ASSERT_TRUE(text) << text.error();
    EXPECT_EQ(*text, c.expected);
    EXPECT_EQ(*text, write_compact(pattern_tree(c.patterns)));
  }
}

TEST(LearningAnswers, WordListsWriteTheirTreeForm) {
  const std::vector<std::vector<std::string>> cases = {
      {}, {"a"}, {"B", "a", "B"}, {" x ", "Ωσ", std::string("nul\0", 4), "\x7f", "q\"\\/"}};
  for (const auto& words : cases) {
    auto text = answer_text(words);
    ASSERT_TRUE(text) << text.error();
    EXPECT_EQ(*text, write_compact(Json(words)));
  }
  EXPECT_EQ(*answer_text(std::vector<std::string>{"a", "b"}), R"(["a","b"])");
}

TEST(LearningAnswers, WordsThatAreNotUtf8FailAsTheTreeDoes) {
  const std::vector<std::string> words{"ok", "a\xff"};
  std::string tree_error;
  try {
    write_compact(Json(words));
  } catch (const std::exception& e) {
    tree_error = e.what();
  }
  ASSERT_FALSE(tree_error.empty());
  auto text = answer_text(words);
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error(), tree_error);
  // The same bad word used as a pattern key must fail with the same message.
  auto patterns = answer_text(AllPatterns{{{"a\xff", PatternEntry{}}}});
  ASSERT_FALSE(patterns);
  EXPECT_EQ(patterns.error(), tree_error);
}

}  // namespace
}  // namespace zvn
