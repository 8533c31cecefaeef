/*
 * Tests the preview_renames_tmdb command, called in-process through the command layer with the
 * app's TMDB endpoints pointed at a fake server. Each test sets the fake's answers, previews a
 * list of paths, and checks both the per-file entries returned and the requests the fake recorded.
 * With no key, a miss, failed details, an oversized answer or a server that never answers, the
 * entry is or keeps the local proposal. With a hit, the TMDB title, year and details fill the name
 * and nfo_meta.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <optional>

#include "test_support.hpp"
#include "tmdb_lookup.hpp"
#include "fakes/tmdb_fake.hpp"

namespace zvn {
namespace {

using namespace std::chrono_literals;
using test::call_command_value;
using test::FakeHttpServer;
using test::FakeResponse;

struct PreviewFixture {
  test::TempDir dir;
  FakeHttpServer server;
  AppHandle app;
  // The endpoints are replaced after test_app builds the app, so every TMDB request goes to this
  // fixture's server.
  PreviewFixture() : app(test::test_app(dir)) { app.endpoints = test::fake_tmdb_endpoints(server); }

  Json args(const std::vector<std::string>& paths, const std::string& key,
            const std::string& pattern = "{title} ({year})") const {
    return {{"paths", paths}, {"learnedFilters", Json::array()}, {"pattern", pattern}, {"tmdbApiKey", key}};
  }
  // A failed or unanswered call records a test failure and returns null JSON in place of an
  // answer. The timeout is passed on to call_command_value.
  Json run(const Json& arguments, std::chrono::milliseconds timeout = 30s) const {
    auto out = call_command_value("preview_renames_tmdb", arguments, app, timeout);
    EXPECT_TRUE(out.answered);
    EXPECT_TRUE(out.ok) << out.text;
    return out.ok ? out.json() : Json();
  }
  // Counts only search requests, because details requests use other paths.
  std::size_t searches() const {
    std::size_t n = 0;
    for (const auto& r : server.requests()) n += r.path == "/3/search/movie";
    return n;
  }
};

// The second result is never used, since the first hit of a search wins.
const char* const HEAT_HIT =
    R"({"results":[{"id":949,"title":"Heat","release_date":"1995-12-15","overview":"A heist.",)"
    R"("poster_path":"/heat.jpg","vote_average":7.9},{"id":1,"title":"Other"}]})";
const char* const HEAT_DETAILS =
    R"({"runtime":170,"genres":[{"name":"Crime"},{"name":"Drama"}],"credits":{)"
    R"("crew":[{"job":"Writer","name":"W"},{"job":"Director","name":"Michael Mann"}],)"
    R"("cast":[{"name":"Al Pacino"},{"name":"Robert De Niro"},{"name":"Val Kilmer"},{"name":"Jon Voight"},)"
    R"({"name":"Tom Sizemore"},{"name":"Diane Venora"},{"name":"Amy Brenneman"},{"name":"Ashley Judd"}]}})";

// An empty key must give exactly the plain preview_renames answer for the same arguments without
// tmdbApiKey, and must send no request.
TEST(TmdbPreview, EmptyKeyIsTheLocalPreview) {
  PreviewFixture f;
  std::vector<std::string> paths = {"/m/Heat.1995.mkv", "/m/Heat", "/m/.hidden", "/m/Alien.1979.AVI", "/m/notes.txt"};
  Json local = f.args(paths, "");
  local.erase("tmdbApiKey");
  auto expected = call_command_value("preview_renames", local, f.app);
  ASSERT_TRUE(expected.ok) << expected.text;
  EXPECT_EQ(f.run(f.args(paths, "")), expected.json());
  EXPECT_EQ(f.server.request_count(), 0u);
}

TEST(TmdbPreview, MatchBuildsThePreviewAndTheCacheServesTheTwin) {
  PreviewFixture f;
  f.server.on("GET", "/3/search/movie", [](const test::RecordedRequest& r) {
    return FakeResponse{200, test::query_value(r, "query") == "Heat" ? HEAT_HIT : R"({"results":[]})"};
  });
  f.server.on("GET", "/3/movie/949", [](const auto&) { return FakeResponse{200, HEAT_DETAILS}; });
  Json answer = f.run(f.args({"/m/Heat.1995.mkv", "/m/Heat", "/m/Heat.1995.avi", "/m/Nothing.Here.2001.mkv"}, "key"));
  ASSERT_EQ(answer.size(), 3u);

  const std::string poster = f.app.endpoints.tmdb_image_base + "/w500/heat.jpg";
  Json expected_meta = {{"title", "Heat"},
                        {"year", "1995"},
                        {"plot", "A heist."},
                        {"rating", 7.9},
                        {"runtime", 170},
                        {"genres", {"Crime", "Drama"}},
                        {"director", "Michael Mann"},
                        {"cast", {"Al Pacino", "Robert De Niro", "Val Kilmer", "Jon Voight", "Tom Sizemore"}},
                        {"tmdb_id", 949},
                        {"poster_url", poster}};
  Json expected = {{"source_path", "/m/Heat.1995.mkv"},
                   {"original_name", "Heat.1995.mkv"},
                   {"suggested_name", "Heat (1995).mkv"},
                   {"clean_query", "Heat"},
                   {"detected_year", "1995"},
                   {"tmdb_id", 949},
                   {"confidence", 100},
                   {"nfo_meta", expected_meta}};
  EXPECT_EQ(answer[0].dump(), expected.dump());
  EXPECT_EQ(answer[1]["source_path"], "/m/Heat.1995.avi");
  EXPECT_EQ(answer[1]["suggested_name"], "Heat (1995).avi");
  EXPECT_EQ(answer[1]["nfo_meta"], expected_meta);
  EXPECT_EQ(answer[1]["confidence"], 100);

  // The twin came from the cache; the unmatched file keeps its local preview.
  EXPECT_EQ(f.server.request_count(), 2u + build_query_variants("Nothing Here", "2001").size());
  EXPECT_EQ(answer[2]["tmdb_id"], nullptr);
  EXPECT_EQ(answer[2]["nfo_meta"], nullptr);
  EXPECT_EQ(answer[2]["confidence"], 0);
  EXPECT_EQ(answer[2]["detected_year"], "2001");
}

// Every path answers with no results, so both Heat files search all their variants. A miss is not
// cached even within one preview, and the local proposal stands.
TEST(TmdbPreview, AMissIsLookedUpAgain) {
  PreviewFixture f;
  f.server.otherwise([](const auto&) { return FakeResponse{200, R"({"results":[]})"}; });
  Json answer = f.run(f.args({"/m/Heat.1995.mkv", "/m/Heat.1995.avi"}, "key"));
  ASSERT_EQ(answer.size(), 2u);
  EXPECT_EQ(f.searches(), 2 * build_query_variants("Heat", "1995").size());
  EXPECT_EQ(answer[0]["suggested_name"], "Heat (1995).mkv");
}

// The hit has no release date, so UNKNOWN replaces the 1995 read from the file name in the new
// name, in detected_year and in nfo_meta. The 404 details leave the other metadata at defaults
// with no poster_url.
TEST(TmdbPreview, NoDateNoPosterAndFailedDetails) {
  PreviewFixture f;
  f.server.on("GET", "/3/search/movie",
              [](const auto&) { return FakeResponse{200, R"({"results":[{"id":5,"title":"Heat Wave"}]})"}; });
  f.server.otherwise([](const auto&) { return FakeResponse{404, R"({"runtime":1})"}; });
  Json answer = f.run(f.args({"/m/Heat.1995.mkv"}, "key", "{year} - {title}"));
  ASSERT_EQ(answer.size(), 1u);
  EXPECT_EQ(answer[0]["suggested_name"], "UNKNOWN - Heat Wave.mkv");
  EXPECT_EQ(answer[0]["detected_year"], "UNKNOWN");
  EXPECT_EQ(answer[0]["clean_query"], "Heat");
  // J = 1/2, T = 0, Y = -0.1.
  EXPECT_EQ(answer[0]["confidence"], 40);
  const Json& meta = answer[0]["nfo_meta"];
  EXPECT_EQ(meta["year"], "UNKNOWN");
  EXPECT_EQ(meta["plot"], "");
  EXPECT_EQ(meta["rating"], 0.0);
  EXPECT_EQ(meta["runtime"], 0);
  EXPECT_EQ(meta["genres"], Json::array());
  EXPECT_EQ(meta["cast"], Json::array());
  EXPECT_EQ(meta["director"], "");
  EXPECT_EQ(meta["poster_url"], nullptr);
}

// Each case builds a fresh fixture whose search returns either one hit, id 7 with the case's
// title, or nothing. A TMDB title that is empty or loses every character to cleaning, or a pattern
// that leaves nothing before the extension, keeps the original file name even though tmdb_id and
// nfo_meta still report the hit. Bidirectional control characters are removed from the title
// before naming.
TEST(TmdbPreview, ProposalsNeverThrowTheTitleAway) {
  // Searches answer with the title given for the query; details fail.
  struct Case {
    const char* name;
    const char* path;
    const char* tmdb_title;  // nullptr: nothing found
    const char* suggested;
    const char* pattern = "{title} ({year})";
  };
  const Case cases[] = {
      {"empty clean title: no search, no new name", "/m/2001.A.Space.Odyssey.1968.1080p.mkv", nullptr,
       "2001.A.Space.Odyssey.1968.1080p.mkv"},
      {"year-like title", "/m/1917.2019.1080p.BluRay.x264.mkv", nullptr, "1917.2019.1080p.BluRay.x264.mkv"},
      {"tags only", "/m/1080p.BluRay.mkv", nullptr, "1080p.BluRay.mkv"},
      {"nothing found: the local proposal", "/m/Heat.1995.mkv", nullptr, "Heat (1995).mkv"},
      {"a real TMDB title names the file", "/m/Heat.1995.mkv", "Heat", "Heat (1995).mkv"},
      {"a TMDB title of forbidden characters only", "/m/Heat.1995.mkv", "?:*", "Heat.1995.mkv"},
      {"an empty TMDB title", "/m/Heat.1995.mkv", "", "Heat.1995.mkv"},
      {"a TMDB title's bidirectional controls go", "/m/Heat.1995.mkv", "Invoice\u202Efdp\u2066", "Invoicefdp (1995).mkv"},
      {"a TMDB title of a control only", "/m/Heat.1995.mkv", "\u202E", "Heat.1995.mkv"},
      // A pattern that leaves nothing before the extension proposes no new name.
      {"a pattern of forbidden characters", "/m/Heat.1995.mkv", "Heat", "Heat.1995.mkv", "???"},
      {"a pattern of blanks", "/m/Heat.1995.mkv", "Heat", "Heat.1995.mkv", " \t "},
      {"nothing found, the same pattern", "/m/Heat.1995.mkv", nullptr, "Heat.1995.mkv", "???"},
      {"a pattern without tokens still names", "/m/Heat.1995.mkv", "Heat", "Film.mkv", "Film"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PreviewFixture f;
    const std::optional<std::string> title = c.tmdb_title ? std::optional<std::string>(c.tmdb_title) : std::nullopt;
    f.server.on("GET", "/3/search/movie", [title](const auto&) {
      Json results = Json::array();
      if (title) results.push_back({{"id", 7}, {"title", *title}, {"release_date", "1995-12-15"}});
      return test::json_response(Json{{"results", results}});
    });
    Json answer = f.run(f.args({c.path}, "key", c.pattern));
    ASSERT_EQ(answer.size(), 1u);
    EXPECT_EQ(answer[0]["suggested_name"], c.suggested);
    if (title) {
      EXPECT_EQ(answer[0]["tmdb_id"], 7);
      EXPECT_EQ(answer[0]["nfo_meta"]["title"], *title);
    } else {
      EXPECT_TRUE(answer[0]["tmdb_id"].is_null());
    }
  }
}

// The search body is padded past MAX_RESPONSE_BODY and sent chunked, so no length is declared up
// front. Each variant's answer is still rejected once, no hit is accepted, and the local proposal
// stands.
TEST(TmdbPreview, AnOversizedSearchAnswerFallsBackToTheLocalPreview) {
  PreviewFixture f;
  f.server.on("GET", "/3/search/movie", [](const auto&) {
    FakeResponse r{200, HEAT_HIT};
    r.padded_size = MAX_RESPONSE_BODY + 1;
    r.chunked = true;
    return r;
  });
  Json answer = f.run(f.args({"/m/Heat.1995.mkv"}, "key"));
  ASSERT_EQ(answer.size(), 1u);
  EXPECT_EQ(answer[0]["suggested_name"], "Heat (1995).mkv");
  EXPECT_TRUE(answer[0]["tmdb_id"].is_null());
  EXPECT_EQ(f.searches(), build_query_variants("Heat", "1995").size());
}

// Waits out the real 5-second deadline once.
TEST(TmdbPreview, ServerThatNeverAnswersGivesTheLocalPreviewAfterFiveSeconds) {
  PreviewFixture f;
  // Every request is held for 120 s, far past the preview's own deadline.
  f.server.otherwise([](const auto&) {
    FakeResponse r{200, R"({"results":[]})"};
    r.delay = 120s;
    return r;
  });
  std::vector<std::string> paths = {"/m/Heat.1995.mkv"};
  Json local = f.args(paths, "");
  local.erase("tmdbApiKey");
  auto expected = call_command_value("preview_renames", local, f.app);
  ASSERT_TRUE(expected.ok) << expected.text;

  auto start = std::chrono::steady_clock::now();
  // The 20 s call timeout is well above the expected 5 s, so the command ends the wait rather than
  // the harness.
  Json answer = f.run(f.args(paths, "key"), 20s);
  auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(answer, expected.json());
  EXPECT_GE(took, 4900ms);
  EXPECT_LT(took, 6500ms);
  // Only the first variant's search is sent: the deadline passes while it is pending, so no other
  // variant is tried.
  EXPECT_EQ(f.server.request_count(), 1u);
}

}  // namespace
}  // namespace zvn
