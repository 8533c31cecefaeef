/*
 * Checks that answer_text renders a pattern map or a word list as the same compact JSON text that
 * write_compact gives for the equivalent tree, including escaping, order and the full 32-bit
 * count. It also checks that a word that is not UTF-8 makes answer_text fail with exactly the
 * error the tree writer throws. pattern_tree builds the reference tree.
 */
#include "learning_answers.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "answers.hpp"

namespace zvn {
namespace {

// The tree the answers were built as: members in order, repeats kept.
Json pattern_tree(const AllPatterns& patterns) {
  Json out = Json::object();
  for (const auto& [word, e] : patterns.words) {
    Json j = Json::object();
    j["count"] = e.count;
    j["active"] = e.active;
    j["protected"] = e.is_protected;
    j["pending"] = e.pending;
    // append_member instead of assignment, so an empty or repeated word adds a member in order
    // rather than replacing one.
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
    // Compares with the tree form as well, so the two ways of writing agree byte for byte.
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
  // The tree writer's exception text is captured first; both answer_text overloads must report
  // that same text.
  try {
    write_compact(Json(words));
  } catch (const std::exception& e) {
    tree_error = e.what();
  }
  ASSERT_FALSE(tree_error.empty());
  auto text = answer_text(words);
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error(), tree_error);
  auto patterns = answer_text(AllPatterns{{{"a\xff", PatternEntry{}}}});
  ASSERT_FALSE(patterns);
  EXPECT_EQ(patterns.error(), tree_error);
}

}  // namespace
}  // namespace zvn
