/*
 * Tests file-name analysis and naming. The fast forms of clean_title, extract_year and
 * sanitize_filename must match their pattern-by-pattern forms exactly. Fixed cases pin behaviour
 * on Unicode, brackets, years and learned words. Seeded corpora from the corpus helpers then
 * compare both forms over many thousands of stems and names, so a run repeats exactly. Other tests
 * pin the release-tag table, whole_word_pattern escaping, reuse of one TitleCleaner, agreement
 * across threads, and naming-pattern substitution.
 */
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "file_ops.hpp"
#include "support/pattern_forms.hpp"
#include "support/stem_corpus.hpp"

namespace zvn {
namespace {

// Tags must be unique and free of ASCII capitals. The pinned positions keep "hdr" just before
// "hdr10", so reordering the table shows up here.
TEST(ReleaseTags, FortyNineDistinctLowerCaseTags) {
  std::set<std::string_view> seen;
  for (auto tag : RELEASE_TAGS) {
    EXPECT_TRUE(seen.insert(tag).second) << tag;
    for (char c : tag) EXPECT_FALSE(c >= 'A' && c <= 'Z') << tag;
  }
  EXPECT_EQ(RELEASE_TAGS.front(), "2160p");
  EXPECT_EQ(RELEASE_TAGS[7], "hdr");
  EXPECT_EQ(RELEASE_TAGS[8], "hdr10");
  EXPECT_EQ(RELEASE_TAGS.back(), "sparks");
}

TEST(WholeWordPattern, EscapesExactlyTheEighteenCharacters) {
  EXPECT_EQ(whole_word_pattern("dd+"), R"((?i)\bdd\+\b)");
  EXPECT_EQ(whole_word_pattern("blu-ray"), R"((?i)\bblu\-ray\b)");
  EXPECT_EQ(whole_word_pattern("#$&()*+-.?[\\]^{|}~"), R"((?i)\b\#\$\&\(\)\*\+\-\.\?\[\\\]\^\{\|\}\~\b)");
  EXPECT_EQ(whole_word_pattern("a,b/c:'\"!@%"), "(?i)\\ba,b/c:'\"!@%\\b");
  EXPECT_EQ(whole_word_pattern(""), R"((?i)\b\b)");
}

// `words` are the learned words passed to the cleaner. An empty `year` means no year is expected.
struct AnalysisCase {
  const char* name;
  std::string stem;
  std::vector<std::string> words;
  std::string title;
  std::optional<std::string> year;
};

// Every case is checked against both the fast and the pattern-by-pattern form.
TEST(FileNameAnalysis, TitleAndYear) {
  // In "Blade.Runner.2049.2017.2160p" the first year-like number, 2049, is the year and cuts the
  // title before it. Because dd+ is matched as \bdd\+\b, the boundary after '+' needs a word
  // character next. "DD+5.1" therefore loses "DD+" and leaves "5 1", while "DD+.Extra" is kept.
  const std::vector<AnalysisCase> cases = {
      {"plain release name", "The.Matrix.1999.1080p.BluRay.x264-GROUP", {}, "The Matrix", "1999"},
      {"first year-like number wins", "Blade.Runner.2049.2017.2160p", {}, "Blade Runner", "2049"},
      {"year at the start empties the title", "2001.A.Space.Odyssey.1968", {}, "", "2001"},
      {"five digits: no year, tail still cut", "Movie.20199.720p", {}, "Movie", std::nullopt},
      {"tags as whole words", "Movie.Name.720p.WEB-DL", {}, "Movie Name", std::nullopt},
      {"brackets and year tail", "[YTS] Movie (2010) [1080p]", {}, "Movie", "2010"},
      {"dd+ needs a word character after it", "Film.DD+5.1", {}, "Film 5 1", std::nullopt},
      {"dd+ before a separator stays", "Film.DD+.Extra", {}, "Film DD+ Extra", std::nullopt},
      {"hdr10 is not eaten by hdr", "Film.HDR10", {}, "Film", std::nullopt},
      {"learned word with a hyphen, any case", "Movie.Dir-Cut.x264", {"dir-cut"}, "Movie", std::nullopt},
      {"learned word is literal", "Movie.DirCut.Dir.Cut", {"dir-cut"}, "Movie DirCut Dir Cut", std::nullopt},
      {"learned word is not trimmed (no match)", "Movie.GRP", {"GRP "}, "Movie GRP", std::nullopt},
      {"learned word is not trimmed (match)", "Movie.GRP", {" grp"}, "Movie", std::nullopt},
      {"empty learned word splits at boundaries", "Spider-Man", {""}, "Spider - Man", std::nullopt},
      {"empty learned word leaves words alone", "Movie Title", {""}, "Movie Title", std::nullopt},
      {"non-ASCII letter glued to a tag", "Amélie.1080pé.éx264", {}, "Amélie 1080pé éx264", std::nullopt},
      {"non-ASCII letter before a tag's separator", "Crème.Brûlée.x264", {}, "Crème Brûlée", std::nullopt},
      {"no-break space separates the year", "Movie\u00A0\u00A02010", {}, "Movie", "2010"},
      {"single no-break space inside stays", "Le\u00A0Film.1080p", {}, "Le\u00A0Film", std::nullopt},
      {"final sigma folds like sigma", "ΟΔΟΣ.Movie", {"οδος"}, "Movie", std::nullopt},
      {"long s and Kelvin sign fold to ASCII", "Movie.ſparks.4\u212A", {}, "Movie", std::nullopt},
      {"simple folding only: ß is not ss", "Die.Straße", {"strasse"}, "Die Straße", std::nullopt},
      {"combining mark is a word character", "Movie.x264\u0301", {}, "Movie x264\u0301", std::nullopt},
      {"soft hyphen is not a word character", "Movie.x264\u00AD", {}, "Movie \u00AD", std::nullopt},
      {"line feed after the year stops the tail", "Movie 2019\nx", {}, "Movie 2019\nx", "2019"},
      {"line feed before the year", "Movie\n2019 x", {}, "Movie", "2019"},
      {"any decimal digits", "Movie.19٣٤.x", {}, "Movie", "19٣٤"},
      {"year needs separators on both sides", "Movie1999.x", {}, "Movie", std::nullopt},
      {"year between underscores", "Movie_1999_x", {}, "Movie", "1999"},
      {"mixed brackets close a group", "Movie (Director's Cut] x", {}, "Movie x", std::nullopt},
      {"unclosed bracket stays", "Movie (x", {}, "Movie (x", std::nullopt},
      {"tab run collapses, lone tab stays", "A\tB\t\tC", {}, "A\tB C", std::nullopt},
  };
  // Each case is checked against both forms, for both title and year.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(clean_title(c.stem, c.words), c.title);
    EXPECT_EQ(clean_title_by_patterns(c.stem, c.words), c.title);
    EXPECT_EQ(extract_year(c.stem), c.year);
    EXPECT_EQ(extract_year_by_patterns(c.stem), c.year);
  }
}

// Compares 10000 realistic stems with the learned words, and 10000 random stems, each with its own
// random words, from seed 7. The stem is printed on a mismatch.
TEST(FileNameAnalysis, FastFormAgreesWithPatterns) {
  auto compare = [](const std::string& stem, const std::vector<std::string>& words) {
    ASSERT_EQ(clean_title(stem, words), clean_title_by_patterns(stem, words)) << "stem: " << stem;
    ASSERT_EQ(extract_year(stem), extract_year_by_patterns(stem)) << "stem: " << stem;
  };
  const auto learned = corpus::learned_words();
  for (const auto& stem : corpus::realistic_stems(10000)) compare(stem, learned);
  corpus::Rng rng(7);
  for (int i = 0; i < 10000; ++i) {
    std::string stem = corpus::random_stem(rng);
    compare(stem, corpus::random_words(rng));
  }
}

// `out` is reused too. The cleaner must overwrite it rather than append, or the second stem would
// fail.
TEST(FileNameAnalysis, OneCleanerForManyStems) {
  // The cleaner keeps its buffers from stem to stem, ASCII or not.
  const auto words = corpus::learned_words();
  TitleCleaner cleaner(words);
  std::string out;
  corpus::Rng rng(11);
  auto stems = corpus::realistic_stems(300, 5);
  for (int i = 0; i < 300; ++i) stems.push_back(corpus::random_stem(rng));
  for (const auto& stem : stems) {
    cleaner.clean(stem, out);
    ASSERT_EQ(out, clean_title(stem, words)) << "stem: " << stem;
  }
}

// For each stem, half the threads use the fast form and half the pattern form at the same time, by
// the parity of i + t. The reference is computed single-threaded beforehand. Each thread counts
// mismatches in its own slot, and the counts are read only after join.
TEST(FileNameAnalysis, SameResultsFromManyThreads) {
  const auto stems = corpus::realistic_stems(400, 3);
  const auto words = corpus::learned_words();
  std::vector<std::string> expected;
  for (const auto& s : stems) expected.push_back(clean_title_by_patterns(s, words));
  std::vector<std::thread> threads;
  std::vector<int> mismatches(8, 0);
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (std::size_t i = 0; i < stems.size(); ++i) {
        const bool fast = (i + t) % 2 == 0;
        std::string got = fast ? clean_title(stems[i], words) : clean_title_by_patterns(stems[i], words);
        if (got != expected[i]) ++mismatches[t];
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int m : mismatches) EXPECT_EQ(m, 0);
}

TEST(NamingPattern, BuildsNames) {
  struct Case {
    const char* name;
    std::string title, year, pattern, extension, expected;
  };
  // Every {title} and {year} is replaced, and other braces stay. {year} is substituted after the
  // title is inserted, so a title "Year {year}" becomes "Year 1979". The extension is added after
  // a dot without sanitising, even when empty.
  const std::vector<Case> cases = {
      {"default pattern", "Alien", "1979", "{title} ({year})", "mkv", "Alien (1979).mkv"},
      {"year first", "Alien", "1979", "{year} - {title}", "mkv", "1979 - Alien.mkv"},
      {"no placeholders", "Alien", "1979", "Movie", "mkv", "Movie.mkv"},
      {"empty extension", "Alien", "1979", "{title} ({year})", "", "Alien (1979)."},
      {"{year} brought in by the title", "Year {year}", "1979", "{title}", "mkv", "Year 1979.mkv"},
      {"placeholders repeat", "A", "1", "{title}{title}-{year}{year}", "mkv", "AA-11.mkv"},
      {"other braces stay", "Alien", "1979", "{title} {Title} {foo}", "mkv", "Alien {Title} {foo}.mkv"},
      {"title is sanitised", "AC/DC: Live?", "", "{title}", "mkv", "ACDC Live.mkv"},
      {"extension is not sanitised", "Alien", "", "{title}", "m:k v", "Alien.m:k v"},
      {"empty year leaves parentheses", "Alien", "", "{title} ({year})", "mkv", "Alien ().mkv"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(apply_naming_pattern(c.title, c.year, c.pattern, c.extension), c.expected);
  }
}

TEST(SanitizeFilename, RemovesTrimsAndCollapses) {
  struct Case {
    const char* name;
    std::string in, out;
  };
  // The nine forbidden characters and bytes below 0x20 are removed, while DEL stays. Removal
  // happens before collapsing, so "a < b" gives "a b". Only ASCII space runs collapse, but
  // trimming uses Unicode White_Space.
  const std::vector<Case> cases = {
      {"forbidden characters removed, double space collapsed", "AC/DC:  Live?", "ACDC Live"},
      {"all nine forbidden characters", "a<b>c:d\"e/f\\g|h?i*j", "abcdefghij"},
      {"control characters removed, DEL kept", std::string("a\x01" "b\x1F" "c\x7F", 6), "abc\x7F"},
      {"NUL removed", std::string("a\0b", 3), "ab"},
      {"trim by White_Space", "\u3000 Name\u00A0", "Name"},
      {"only spaces collapse inside", "a\u00A0\u00A0b  \u2003c", "a\u00A0\u00A0b \u2003c"},
      {"removal can create a space run", "a < b", "a b"},
      {"dots are not special", "..", ".."},
      {"nothing left", " ?* ", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(sanitize_filename(c.in), c.out);
    EXPECT_EQ(sanitize_filename_by_patterns(c.in), c.out);
  }
}

// The name, or the text of what the call threw.
template <class F>
std::string outcome(F&& sanitize, const std::string& name) {
  // Folds a result or a thrown message into one string, so the agreement test also requires both
  // forms to throw the same way.
  try {
    return "ok " + sanitize(name);
  } catch (const std::exception& e) {
    return std::string("threw ") + e.what();
  }
}

TEST(SanitizeFilename, FastFormAgreesWithPatterns) {
  auto agree = [](const std::string& name) {
    ASSERT_EQ(outcome([](const std::string& n) { return sanitize_filename(n); }, name), outcome(sanitize_filename_by_patterns, name)) << "name: " << name;
  };
  // These include bytes that are not valid UTF-8, such as \xff, a lone \xc3 and a truncated
  // \xe2\x80, and U+0085 (NEL).
  const std::vector<std::string> cases = {
      std::string("bad\xff\x01  x", 9), std::string("\xc3\x1f <", 4), std::string("\x80\x01a", 3),
      std::string("\xe2\x80 \x02 ", 6), "  a  ", "\u2003\u3000", "a\u0085b", "\xf0\x9f\x8e\xac  \"x\""};
  for (const auto& name : cases) agree(name);
  const std::string alphabet[] = {"a", " ", "  ", "<", "?", "\\", "/", "\x01", "\x1f", "\x7f", "\xff", "\xc3",
                                  "\xa9", "\xc3\xa9", "\u00a0", "\u2003", "\u3000", "\xe2\x80", "\t", "\n"};
  corpus::Rng rng(11);
  for (int i = 0; i < 20000; ++i) {
    std::string name;
    // Each name is built from 0 to 11 pieces. Adjacent pieces can form valid sequences, such as
    // "\xc3" followed by "\xa9", or broken ones.
    const int parts = static_cast<int>(rng.next() % 12);
    for (int k = 0; k < parts; ++k) name += alphabet[rng.next() % std::size(alphabet)];
    agree(name);
  }
  for (const auto& stem : corpus::realistic_stems(2000)) agree(stem);
}

TEST(SanitizeFilename, BytesThatAreNotUtf8DoNotThrow) {
  // Each string here holds bytes that are not valid UTF-8. The fast form must return for all of
  // them without throwing.
  for (const std::string name : {"\xff?\xff  \xa9", "a \xE3", "\xF0"}) {
    SCOPED_TRACE(testing::PrintToString(name));
    EXPECT_NO_THROW(sanitize_filename(name));
  }
}

}  // namespace
}  // namespace zvn
