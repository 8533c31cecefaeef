/*
 * Checks the program's regular-expression wrapper and text helpers against the matching rules the
 * rest of the code relies on. Patterns are compiled through must_compile and run with find_all,
 * find, replace_all or replace_first, and matched_texts turns the match spans back into
 * substrings. LazyRegex is checked for one shared compile across threads and for ending the
 * process when its fixed pattern is bad. The character-class helpers are compared with the engine
 * over every Unicode scalar value, and the folding, lower-casing, trimming and splitting helpers
 * are checked on chosen cases.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/regex.hpp"
#include "platform/text.hpp"

namespace zvn {
namespace {

// A pattern that fails to compile is reported as a test failure with the engine's message. The
// function then falls back to another compiled pattern, so the calling test goes on and fails on
// its expectations instead of crashing.
Regex must_compile(std::string_view pattern) {
  auto r = Regex::compile(pattern);
  EXPECT_TRUE(r.has_value()) << pattern << ": " << (r ? "" : r.error());
  return r ? *r : *Regex::compile("x^");
}

std::vector<std::string> matched_texts(const Regex& re, std::string_view text) {
  std::vector<std::string> out;
  // Spans are UTF-8 byte offsets with an exclusive end, so each substring is end minus start bytes
  // long.
  for (const auto& m : re.find_all(text)) out.emplace_back(text.substr(m.whole.start, m.whole.end - m.whole.start));
  return out;
}

// Where ICU's defaults differ from the matching rules the program relies on.
TEST(Regex, MatchingRules) {
  struct Case {
    const char* name;
    std::string pattern, text;
    std::vector<std::string> matches;
  };
  const std::vector<Case> cases = {
      {"\\s is White_Space (VT, NEL, NBSP)", R"(\s)", "a\x0B" "b\xC2\x85" "c\u00A0d", {"\x0B", "\xC2\x85", "\u00A0"}},
      {"\\s inside a class", R"([\s_]+)", "a\xC2\x85_b", {"\xC2\x85_"}},
      {"\\S is its complement", R"(\S+)", "a\xC2\x85" "b", {"a", "b"}},
      {"$ is only the end of the text", R"(a$)", "a\n", {}},
      {"$ at the end", R"(a$)", "ba", {"a"}},
      {"$ inside a class is a literal", R"([$]+)", "a$$", {"$$"}},
      {". is anything but a line feed", R"(a.b)", "a\rb a\nb a\xC2\x85" "b", {"a\rb", "a\xC2\x85" "b"}},
      {". takes a whole astral character", R"(.)", "😀", {"😀"}},
      {"\\d is any decimal digit", R"(\d+)", "x٣4１", {"٣4１"}},
      {"\\b after a combining mark's word", R"((?i)\byify\b)", "-\u0301yify", {}},
      {"\\b before a format character", R"((?i)\byify\b)", "yify\u00AD", {"yify"}},
      {"\\b with a join control inside a word", R"(\bab\b)", "ab\u200Dc", {}},
      {"\\B between word characters", R"(\Bb\B)", "abc b", {"b"}},
      {"(?i) is simple folding: ß is not ss", R"((?i)strasse)", "Straße", {}},
      {"(?i) maps ß and ẞ", R"((?i)ß)", "ẞ", {"ẞ"}},
      {"(?i) ligature does not unfold", R"((?i)remastered)", "remaﬆered", {}},
      {"(?i) Kelvin sign and long s", R"((?i)ks)", "\u212Aſ", {"\u212Aſ"}},
      {"(?i) sigma forms", R"((?i)σ+)", "Σσς", {"Σσς"}},
      {"(?i) no dotted capital I for i", R"((?i)i)", "İ", {}},
      {"(?i) with hex escape", R"((?i)\x{41}\x62)", "aB", {"aB"}},
      {"(?i) applies to classes", R"((?i)[a-c]+)", "xBcA", {"BcA"}},
      {"scoped flag ends with its group", R"((?i:ab)c)", "ABc ABC", {"ABc"}},
      {"(?-i) switches back", R"((?i)a(?-i)b)", "Ab AB", {"Ab"}},
      {"flag inside a group ends with it", R"((?:(?i)a)b)", "Ab AB", {"Ab"}},
      {"quantifier on a folded literal", R"((?i)directors?cut)", "DirectorCut DIRECTORSCUT", {"DirectorCut", "DIRECTORSCUT"}},
      {"named groups under (?i)", R"((?i)(?<w>ab)(?P<v>c))", "ABC", {"ABC"}},
      {"repetition counts stay", R"(\d{2,})", "1 22 333", {"22", "333"}},
      {"empty matches beside a match are skipped", R"(a*)", "baaac", {"", "aaa", ""}},
      {"empty matches at boundaries", R"(\b\b)", "a😀b", {"", "", "", ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(matched_texts(must_compile(c.pattern), c.text), c.matches);
  }
}

TEST(Regex, ReplacementsAndOffsets) {
  // Traced: the matches on "baaac" are the empty one before b, then "aaa", then the empty one at
  // the end. The empty match beside "aaa" is skipped, which gives "-b-c-".
  EXPECT_EQ(must_compile("a*").replace_all("baaac", "-"), "-b-c-");
  // \b\b matches empty at the four word edges around a and b. The emoji is not a word character,
  // so it adds no edges of its own.
  EXPECT_EQ(must_compile(R"(\b\b)").replace_all("a😀b", "|"), "|a|😀|b|");
  // The replacement is taken literally: $1 and the backslash are neither group references nor
  // escapes.
  EXPECT_EQ(must_compile("x").replace_first("axbxc", "$1\\"), "a$1\\bxc");  // literal replacement
  EXPECT_EQ(must_compile("z").replace_all("abc", "-"), "abc");

  // Offsets count bytes. Each À and é takes two, so é starts at 4 and the digit group at 6. The
  // two-byte ٣ and the one-byte 4 then end the match at 9. The optional (x) group takes no part
  // and is left empty.
  auto m = must_compile(R"(é(\d+)(x)?)").find("ÀÀé٣4");
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(m->whole.start, 4u);
  EXPECT_EQ(m->whole.end, 9u);
  ASSERT_EQ(m->groups.size(), 2u);
  ASSERT_TRUE(m->groups[0].has_value());
  EXPECT_EQ(m->groups[0]->start, 6u);
  EXPECT_FALSE(m->groups[1].has_value());
}

// Compiled once, on first use, from whichever thread comes first; the same
// object for every caller afterwards.
TEST(LazyRegex, CompiledOnceOnFirstUse) {
  // The object is static, so all eight threads share it and whichever calls first compiles it.
  // Each thread records the address it got, and every address must equal get().
  static const LazyRegex number{R"(\b(\d+)\b)"};
  EXPECT_EQ(number.pattern(), R"(\b(\d+)\b)");
  std::vector<const Regex*> seen(8);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < seen.size(); ++i) {
    threads.emplace_back([&, i] {
      EXPECT_EQ(number->find_all("Heat 2 and 1995").size(), 2u);
      seen[i] = &*number;
    });
  }
  for (auto& t : threads) t.join();
  for (const Regex* r : seen) EXPECT_EQ(r, &number.get());
  EXPECT_EQ(number->replace_all("a 12 b", "#"), "a # b");
}

TEST(LazyRegexDeathTest, AFixedPatternThatDoesNotCompileIsFatal) {
  static const LazyRegex broken{"(unclosed"};
  // EXPECT_EXIT runs get() in a child process, which must exit with status 101 and print that
  // message.
  EXPECT_EXIT((void)broken.get(), testing::ExitedWithCode(101), "a fixed pattern does not compile");
}

TEST(Regex, EscapedTextMatchesItselfOnly) {
  // Every printable ASCII character, once escaped and anchored, must match exactly itself. An
  // escaped dot must not stand for any character.
  const std::string special = "#$&()*+-.?[\\]^{|}~";
  EXPECT_EQ(regex_escape(special), R"(\#\$\&\(\)\*\+\-\.\?\[\\\]\^\{\|\}\~)");
  std::string all_ascii;
  for (char c = 0x20; c < 0x7F; ++c) all_ascii += c;
  auto re = must_compile("^" + regex_escape(all_ascii) + "$");
  EXPECT_TRUE(re.is_match(all_ascii));
  EXPECT_FALSE(re.is_match(all_ascii + "x"));
  EXPECT_FALSE(must_compile(regex_escape("a.b")).is_match("axb"));
  EXPECT_FALSE(Regex::compile("(").has_value());
}

// The fast title cleaning relies on these helpers seeing the same classes as
// the regular-expression engine; compare them over every code point.
TEST(TextClasses, AgreeWithTheEngineOnEveryCodePoint) {
  // Builds one string holding every Unicode scalar value. The surrogate range is skipped because
  // UTF-8 cannot encode it, and offsets and at record where each code point starts and which one
  // it is.
  std::string all;
  std::vector<char32_t> at;  // code point at each byte offset where one starts
  std::vector<std::size_t> offsets;
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    offsets.push_back(all.size());
    at.push_back(c);
    append_utf8(all, c);
  }
  ASSERT_TRUE(is_valid_utf8(all));
  auto check = [&](const char* pattern, bool (*predicate)(char32_t)) {
    SCOPED_TRACE(pattern);
    std::vector<bool> matched(at.size(), false);
    std::size_t index = 0;
    for (const auto& m : must_compile(pattern).find_all(all)) {
      while (offsets[index] < m.whole.start) ++index;
      matched[index] = true;
    }
    int differences = 0;
    for (std::size_t i = 0; i < at.size(); ++i) {
      // Every disagreement is counted, but only the first five are reported, so a broad mismatch
      // does not flood the output.
      if (matched[i] != predicate(at[i]) && ++differences <= 5) ADD_FAILURE() << "U+" << std::hex << static_cast<unsigned>(at[i]);
    }
    EXPECT_EQ(differences, 0);
  };
  check(R"(\w)", is_word_char);
  check(R"(\s)", [](char32_t c) { return is_white_space(c); });
  check(R"(\d)", is_decimal_digit);
}

TEST(TextClasses, SimpleCaseOrbits) {
  // An orbit lists every code point that folds together with the given one, itself included, in
  // ascending order. A character with no case partners, like the hyphen, is the orbit's only
  // member.
  EXPECT_EQ(simple_case_orbit(U'k'), (std::vector<char32_t>{U'K', U'k', 0x212A}));
  EXPECT_EQ(simple_case_orbit(0x212A), (std::vector<char32_t>{U'K', U'k', 0x212A}));
  EXPECT_EQ(simple_case_orbit(U'ς'), (std::vector<char32_t>{U'Σ', U'ς', U'σ'}));
  EXPECT_EQ(simple_case_orbit(U'ß'), (std::vector<char32_t>{U'ß', 0x1E9E}));
  // U+1FBE folds to iota but is not "changed when case-folded".
  EXPECT_EQ(simple_case_orbit(0x1FBE), (std::vector<char32_t>{0x0345, 0x0399, 0x03B9, 0x1FBE}));
  EXPECT_EQ(simple_case_orbit(U'İ'), (std::vector<char32_t>{U'İ'}));
  EXPECT_EQ(simple_case_orbit(U'-'), (std::vector<char32_t>{U'-'}));
  EXPECT_EQ(simple_case_fold(U'ſ'), U's');
  EXPECT_EQ(simple_case_fold(U'Ǆ'), U'ǆ');
}

TEST(Text, LowerCaseTrimAndSplit) {
  struct Case {
    const char* name;
    std::string in, lower;
  };
  const std::vector<Case> cases = {
      {"ASCII", "YiFy 42", "yify 42"},
      {"final sigma at a word end", "ΟΔΟΣ ΣΑΣ", "οδος σας"},
      {"sigma inside a word", "ΣΑΣΑ", "σασα"},
      {"full mapping of dotted capital I", "İ", "i\u0307"},
      {"capital sharp s", "ẞ", "ß"},
      {"titlecase digraph", "ǅ", "ǆ"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // to_lower uses full mappings and the final-sigma rule. Σ at a word end becomes ς and inside a
    // word σ, and İ becomes two code points.
    EXPECT_EQ(to_lower(c.in), c.lower);
  }
  // Both ends are trimmed by Unicode White_Space, so the ideographic space, vertical tab, no-break
  // space and next line all go.
  EXPECT_EQ(trim_white_space("\u3000\x0B Yify\u00A0\xC2\x85"), "Yify");
  EXPECT_EQ(trim_white_space("\u200B x \u200B"), "\u200B x \u200B");  // zero-width space is not White_Space
  EXPECT_EQ(trim_white_space(" \t "), "");
  EXPECT_EQ(split_white_space(" a\u00A0b\u2003\u2003c "), (std::vector<std::string_view>{"a", "b", "c"}));
}

// Bytes that are not UTF-8, such as a lead byte cut off by the end of the
// text, are read without stepping past the end.
TEST(Text, CutSequencesStayInsideTheText) {
  // Each text holds a lead byte whose continuation bytes are missing, or a stray byte.
  // next_code_point must step over these and stop exactly at the text's size.
  for (std::string_view text : {"\xE2\x82", " \xF0", "a \xE3", "\xff?\xff  \xa9"}) {
    SCOPED_TRACE(testing::PrintToString(std::string(text)));
    std::size_t pos = 0;
    while (pos < text.size()) next_code_point(text, pos);
    EXPECT_EQ(pos, text.size());
    EXPECT_NO_THROW(trim_white_space(text));
    EXPECT_NO_THROW(split_white_space(text));
  }
}

}  // namespace
}  // namespace zvn
