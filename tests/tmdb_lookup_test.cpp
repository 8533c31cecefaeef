/*
 * Tests the TMDB lookup pieces one at a time: the ordered search-query variants, Roman numeral
 * rewriting, the title confidence score, and lookup_tmdb_match run against a logged fake server.
 * The lookup tests read the request log to show which variants were searched and in what order,
 * when the details request follows, what the cache saves and that a deadline stops further
 * requests. FakeTmdb's settings can change on the test thread while the server's handler threads
 * read them, so one mutex guards them.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>

#include "tmdb_lookup.hpp"
#include "fakes/tmdb_fake.hpp"

namespace zvn {
namespace {

using namespace std::chrono_literals;
using test::FakeHttpServer;
using test::FakeResponse;

// Each text is tried first with the year and then without it; a year of "" still counts as given.
// A Roman form follows when it differs. For the longer titles here, the first two words come next,
// then all but the last word, with runs of spaces collapsed. A variant equal to an earlier one is
// not repeated, as "the dark" shows.
TEST(TmdbQueryVariants, OrderAndConditions) {
  using V = QueryVariant;
  struct Case {
    const char* title;
    std::optional<std::string> year;
    std::vector<V> expected;
  };
  const Case cases[] = {
      {"the dark knight", "2008",
       {{"the dark knight", "2008"}, {"the dark knight", {}}, {"the dark", "2008"}, {"the dark", {}}}},
      {"the dark knight", std::nullopt, {{"the dark knight", {}}, {"the dark", {}}}},
      {"rocky 2", std::nullopt, {{"rocky 2", {}}, {"rocky II", {}}}},
      {"star  wars 4 a", "1977",
       {{"star  wars 4 a", "1977"},
        {"star  wars 4 a", {}},
        {"star  wars IV a", "1977"},
        {"star  wars IV a", {}},
        {"star wars", "1977"},
        {"star wars", {}},
        {"star wars 4", "1977"},
        {"star wars 4", {}}}},
      {"", std::nullopt, {{"", {}}}},
      {"heat", "", {{"heat", ""}, {"heat", {}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    EXPECT_EQ(build_query_variants(c.title, c.year), c.expected);
  }
}

// Each whole run of digits, leading zeros ignored, is written in Roman numerals, while digits
// inside a word such as "R2D2" stay. A run that reads as 0, is too large to read, or holds a digit
// that cannot be read becomes empty and leaves the words around it. Thousands are repeated M with
// no cap, so 4000 gives MMMM.
TEST(TmdbQueryVariants, RomanNumerals) {
  struct Case {
    const char* query;
    const char* expected;
  };
  const Case cases[] = {
      {"Rocky 2", "Rocky II"},
      {"Apollo 13", "Apollo XIII"},
      {"1994 Part 1994", "MCMXCIV Part MCMXCIV"},
      {"Part 0", "Part "},
      {"Part 99999999999", "Part "},
      {"4000 3999", "MMMM MMMCMXCIX"},
      {"Se7en R2D2 x", "Se7en R2D2 x"},
      {"007", "VII"},
      {"3:10 to Yuma", "III:X to Yuma"},
      {"Part \xD9\xA3", "Part "},  // an Arabic-Indic digit is a digit but not readable: 0
      {"no numbers", "no numbers"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    EXPECT_EQ(to_roman_numerals(c.query), c.expected);
  }
  // The largest readable number: one M per thousand, then the rest.
  EXPECT_EQ(to_roman_numerals("4294967295"), std::string(4294967, 'M') + "CCXCV");
}

// The expected scores follow from the share of distinct lowercase words the two titles have in
// common. A tenth is taken off when a year is given and the match's year differs, and UNKNOWN
// counts as differing. The result stays within 0 to 100. So three of four words less a tenth is
// 65, one of eight is 12.5 shown as 13, and nothing shared less a tenth stays at 0.
TEST(TmdbConfidence, Examples) {
  auto match = [](std::string title, std::string year) {
    TmdbMatch m;
    m.title = std::move(title);
    m.year = std::move(year);
    return m;
  };
  struct Case {
    const char* name;
    std::string query;
    std::optional<std::string> year;
    TmdbMatch m;
    int expected;
  };
  const Case cases[] = {
      {"exact, same year", "heat", "1995", match("Heat", "1995"), 100},
      {"three of four words, other year", "the dark knight", "2007", match("The Dark Knight Rises", "2012"), 65},
      {"one shared of eight, no year", "a b c d e", std::nullopt, match("a f g h", "2000"), 13},
      {"nothing shared, other year", "heat", "1995", match("Alien", "1979"), 0},
      {"exact, no year", "Heat", std::nullopt, match("heat", "1995"), 100},
      {"exact, UNKNOWN year counts as other", "heat", "1995", match("Heat", "UNKNOWN"), 100},
      {"same words, other spacing", "the  matrix", std::nullopt, match("The Matrix", "1999"), 100},
      {"half, other year", "alien 1", "1979", match("Alien", "UNKNOWN"), 40},
      {"both empty, same year", "", "1995", match("", "1995"), 30},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(title_confidence(c.query, c.year, c.m), c.expected);
  }
}

// A fake TMDB whose search answers are chosen per query text.
// Change the settings under `mutex` once the server runs.
struct FakeTmdb {
  // The handlers lock this while answering, so tests that change the settings below after requests
  // have begun must lock it too.
  std::mutex mutex;
  std::map<std::string, std::string> search_bodies;  // query -> body; others get no results
  // The answer to every request other than a search, which here means the details request; its
  // delay field can hold it back.
  FakeResponse details{200, R"({"runtime":100})"};
  std::chrono::milliseconds search_delay{0};
  FakeHttpServer server;

  FakeTmdb() {
    // A query with no entry gets an empty result list, which the lookup treats as no match for
    // that variant.
    server.on("GET", "/3/search/movie", [this](const test::RecordedRequest& r) {
      std::lock_guard lock(mutex);
      auto it = search_bodies.find(test::query_value(r, "query"));
      FakeResponse out{200, it == search_bodies.end() ? R"({"results":[]})" : it->second};
      out.delay = search_delay;
      return out;
    });
    server.otherwise([this](const test::RecordedRequest&) {
      std::lock_guard lock(mutex);
      return details;
    });
  }
  // "query|year" (year "-" when absent) for each search, and "details PATH".
  std::vector<std::string> log() const {
    std::vector<std::string> out;
    for (const auto& r : server.requests()) {
      if (r.path == "/3/search/movie") {
        // query_value yields "<absent>" for a missing parameter, as the expected logs show for
        // variants searched without a year.
        out.push_back(test::query_value(r, "query") + "|" + test::query_value(r, "year"));
      } else {
        out.push_back("details " + r.path);
      }
    }
    return out;
  }
};

// Thirty seconds ahead on the steady clock, far beyond any fake answer, so only the deadline test
// can run out of time.
auto far_deadline() { return std::chrono::steady_clock::now() + 30s; }

// The first two variants find nothing, so the third, "the dark", is searched and its first of
// three results is used. One details request for id 155 then fills in runtime, genres, the first
// crew member whose job is exactly "Director" (not "director"), and the first five cast names.
TEST(TmdbLookup, FirstVariantWithResultsWinsAndItsFirstHit) {
  FakeTmdb tmdb;
  tmdb.search_bodies["the dark"] =
      R"({"results":[{"id":155,"title":"The Dark Knight","release_date":"2008-07-16","overview":"Batman",)"
      R"("poster_path":"/p.jpg","vote_average":8.5},{"id":2,"title":"B"},{"id":3,"title":"C"}]})";
  tmdb.details = {200, R"({"runtime":152,"genres":[{"name":"Drama"},{"name":"Action"}],"credits":{)"
                       R"("crew":[{"job":"Producer","name":"P"},{"job":"director","name":"x"},)"
                       R"({"job":"Director","name":"Christopher Nolan"},{"job":"Director","name":"Second"}],)"
                       R"("cast":[{"name":"1"},{"name":"2"},{"name":"3"},{"name":"4"},{"name":"5"},)"
                       R"({"name":"6"},{"name":"7"},{"name":"8"}]}})"};
  TmdbClient client = new_tmdb_client("key", test::fake_tmdb_endpoints(tmdb.server));
  auto m = lookup_tmdb_match(client, "the dark knight", "2008", far_deadline());
  ASSERT_TRUE(m);
  EXPECT_EQ(tmdb.log(), (std::vector<std::string>{"the dark knight|2008", "the dark knight|<absent>",
                                                  "the dark|2008", "details /3/movie/155"}));
  EXPECT_EQ(m->title, "The Dark Knight");
  EXPECT_EQ(m->year, "2008");
  EXPECT_EQ(m->plot, "Batman");
  EXPECT_EQ(m->genres, (std::vector<std::string>{"Drama", "Action"}));
  EXPECT_EQ(m->director, "Christopher Nolan");
  EXPECT_EQ(m->cast, (std::vector<std::string>{"1", "2", "3", "4", "5"}));
  EXPECT_EQ(m->poster_path, "/p.jpg");
  EXPECT_EQ(m->tmdb_id, 155u);
  EXPECT_EQ(m->rating, 8.5);
  EXPECT_EQ(m->runtime, 152u);
}

// The first variant's body does not parse, which counts as no result, so the lookup moves on to
// the Roman variant. A 404 details answer is ignored even though its body would parse. The match
// therefore keeps only search fields: year UNKNOWN with no release date, zero rating and runtime,
// and no poster.
TEST(TmdbLookup, FailuresMoveOnOrStandWithoutDetails) {
  FakeTmdb tmdb;
  tmdb.search_bodies["rocky 2"] = "not json";
  tmdb.search_bodies["rocky II"] = R"({"results":[{"id":1367,"title":"Rocky II"}]})";
  tmdb.details = {404, R"({"runtime":119,"genres":[{"name":"Drama"}]})"};
  TmdbClient client = new_tmdb_client("key", test::fake_tmdb_endpoints(tmdb.server));
  auto m = lookup_tmdb_match(client, "rocky 2", std::nullopt, far_deadline());
  ASSERT_TRUE(m);
  EXPECT_EQ(tmdb.log(), (std::vector<std::string>{"rocky 2|<absent>", "rocky II|<absent>", "details /3/movie/1367"}));
  EXPECT_EQ(m->title, "Rocky II");
  EXPECT_EQ(m->year, "UNKNOWN");
  EXPECT_EQ(m->plot, "");
  EXPECT_EQ(m->rating, 0.0);
  EXPECT_FALSE(m->poster_path);
  EXPECT_TRUE(m->genres.empty());
  EXPECT_TRUE(m->cast.empty());
  EXPECT_EQ(m->director, "");
  EXPECT_EQ(m->runtime, 0u);
}

// A bare article in any letter case, or an empty title, is never searched, with or without a year.
// "the 2" has other variants, so both are searched; they find nothing and the lookup returns
// nothing.
TEST(TmdbLookup, NoRequestForAnArticleOrAnEmptyTitle) {
  FakeTmdb tmdb;
  TmdbClient client = new_tmdb_client("key", test::fake_tmdb_endpoints(tmdb.server));
  for (const char* title : {"The", "THE", "the", ""}) {
    SCOPED_TRACE(title);
    EXPECT_FALSE(lookup_tmdb_match(client, title, std::nullopt, far_deadline()));
  }
  EXPECT_EQ(tmdb.server.request_count(), 0u);
  // With a year the article is still skipped; other variants are not.
  EXPECT_FALSE(lookup_tmdb_match(client, "the", "1999", far_deadline()));
  EXPECT_EQ(tmdb.server.request_count(), 0u);
  EXPECT_FALSE(lookup_tmdb_match(client, "the 2", std::nullopt, far_deadline()));
  EXPECT_EQ(tmdb.log(), (std::vector<std::string>{"the 2|<absent>", "the II|<absent>"}));
}

// A hit costs one search and one details request and is cached under title and year. A miss caches
// nothing, so each "nothing" lookup sends its single search again.
TEST(TmdbLookup, CacheKeepsMatchesOnly) {
  FakeTmdb tmdb;
  tmdb.search_bodies["heat"] = R"({"results":[{"id":949,"title":"Heat","release_date":"1995-12-15"}]})";
  TmdbClient client = new_tmdb_client("key", test::fake_tmdb_endpoints(tmdb.server));

  auto first = lookup_tmdb_match(client, "heat", "1995", far_deadline());
  ASSERT_TRUE(first);
  auto sent = tmdb.server.request_count();
  EXPECT_EQ(sent, 2u);
  auto again = lookup_tmdb_match(client, "heat", "1995", far_deadline());
  ASSERT_TRUE(again);
  EXPECT_EQ(again->tmdb_id, 949u);
  EXPECT_EQ(tmdb.server.request_count(), sent) << "a cache hit makes no request";
  // Another year is another key.
  EXPECT_TRUE(lookup_tmdb_match(client, "heat", std::nullopt, far_deadline()));
  EXPECT_EQ(tmdb.server.request_count(), sent + 2);

  auto misses = tmdb.server.request_count();
  EXPECT_FALSE(lookup_tmdb_match(client, "nothing", std::nullopt, far_deadline()));
  EXPECT_FALSE(lookup_tmdb_match(client, "nothing", std::nullopt, far_deadline()));
  EXPECT_EQ(tmdb.server.request_count(), misses + 2) << "a miss is looked up again";
}

// With the deadline 1 s away, a search held 60 s leaves one request sent. When details are held
// instead, the answered search comes first, so two are sent. In both cases the lookup gives up
// near the deadline instead of waiting out the delay.
TEST(TmdbLookup, DeadlineAbandonsARequestInFlight) {
  struct Case {
    const char* name;
    bool hang_search;  // else the details request hangs
  };
  for (const Case& c : {Case{"search hangs", true}, Case{"details hang", false}}) {
    SCOPED_TRACE(c.name);
    FakeTmdb tmdb;
    tmdb.search_bodies["heat"] = R"({"results":[{"id":949,"title":"Heat"}]})";
    if (c.hang_search) {
      tmdb.search_delay = 60s;
    } else {
      tmdb.details.delay = 60s;
    }
    TmdbClient client = new_tmdb_client("key", test::fake_tmdb_endpoints(tmdb.server));
    // Time for the search to be answered when the details hang.
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(lookup_tmdb_match(client, "heat", "1995", start + 1000ms));
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, 990ms);
    EXPECT_LT(took, 2100ms);
    auto sent = tmdb.server.request_count();
    EXPECT_EQ(sent, c.hang_search ? 1u : 2u) << "nothing is sent after the deadline";
    // Nothing was cached: a lookup with time to spare asks again.
    {
      // The handler threads read these delays, so they are reset under the mutex.
      std::lock_guard lock(tmdb.mutex);
      tmdb.search_delay = 0ms;
      tmdb.details.delay = 0ms;
    }
    // Had the timed-out lookup cached a failure, this would send nothing; the rising count shows
    // that it cached nothing.
    EXPECT_TRUE(lookup_tmdb_match(client, "heat", "1995", far_deadline()));
    EXPECT_GT(tmdb.server.request_count(), sent);
  }
}

}  // namespace
}  // namespace zvn
