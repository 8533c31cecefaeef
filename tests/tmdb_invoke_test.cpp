/*
 * Runs the zvn-invoke tool as a separate process against one fake HTTP server that stands in for
 * both the TMDB API and the image host, then compares the tool's whole printed output. The first
 * call saves settings. Search, images and a TMDB rename preview follow in that order, and each
 * prints one "ok" line.
 */
#include <gtest/gtest.h>

#include <cstdio>

#include "test_support.hpp"
#include "fakes/tmdb_fake.hpp"

namespace zvn {
namespace {

using test::FakeHttpServer;
using test::FakeResponse;

// zvn-invoke with the TMDB flags pointed at the fake answers all three commands.
TEST(TmdbInvoke, CommandsAgainstTheFakeBases) {
  test::TempDir dir;
  FakeHttpServer server;
  // Search answers with one hit whatever the query. The tool's search output keeps only the id,
  // the title, the year cut from release_date and the rating.
  server.on("GET", "/3/search/movie", [](const auto&) {
    return FakeResponse{200, R"({"results":[{"id":949,"title":"Heat","release_date":"1995-12-15",)"
                             R"("poster_path":"/h.jpg","vote_average":7.9}]})"};
  });
  server.on("GET", "/3/movie/949", [](const auto&) { return FakeResponse{200, R"({"runtime":170})"}; });
  server.on("GET", "/3/movie/949/images", [](const auto&) {
    // Two posters with votes 1 and 2 and one backdrop. With tmdb_image_limit at 1, the expected
    // output keeps only "/b", the higher-voted poster, at width 500, and the backdrop at width
    // 780.
    return FakeResponse{200, R"({"posters":[{"file_path":"/a","vote_average":1},{"file_path":"/b","vote_average":2}],)"
                             R"("backdrops":[{"file_path":"/c"}]})"};
  });
  const std::string api = server.base_url() + "/3";
  const std::string img = server.base_url() + "/t/p";
  // save_settings runs first so the stored key can reach the calls whose arguments carry none. The
  // loop at the end checks every request for that key.
  Json settings = {{"tmdb_api_key", "sekret"},      {"tmdb_image_limit", 1}, {"naming_pattern", "{title} ({year})"},
                   {"generate_nfo", false},          {"media_server", nullptr}, {"color_mode", "dark"},
                   {"crash_diagnostics_enabled", false}};
  std::vector<std::pair<std::string, Json>> calls = {
      {"save_settings", {{"settings", settings}}},
      {"tmdb_search", {{"query", "heat"}}},
      {"tmdb_images", {{"movieId", 949}}},
      {"preview_renames_tmdb",
       {{"paths", {"/m/Heat.1995.mkv"}}, {"learnedFilters", Json::array()}, {"pattern", "{title} ({year})"},
        {"tmdbApiKey", "sekret"}}},
  };
  auto run = test::run_invoke("--tmdb-api-base " + test::shell_quote(api) + " --tmdb-image-base " +
                                  test::shell_quote(img) + " --model-server-base " + test::shell_quote(server.base_url()) +
                                  " --crash-endpoint " + test::shell_quote(server.base_url() + "/crash") +
                                  test::invoke_calls(calls),
                              "XDG_DATA_HOME=" + test::shell_quote(dir.str()));
  const std::string& out = run.text;
  EXPECT_EQ(run.status, 0) << out;

  std::string expected =
      "ok null\n"
      R"(ok [{"id":949,"title":"Heat","year":"1995","rating":7.9}])"
      "\n"
      R"(ok {"posters":[")" + img + R"(/w500/b"],"backdrops":[")" + img + R"(/w780/c"]})"
      "\n"
      R"(ok [{"source_path":"/m/Heat.1995.mkv","original_name":"Heat.1995.mkv","suggested_name":"Heat (1995).mkv",)"
      R"("clean_query":"Heat","detected_year":"1995","tmdb_id":949,"confidence":100,"nfo_meta":{"title":"Heat",)"
      R"("year":"1995","plot":"","rating":7.9,"runtime":170,"genres":[],"director":"","cast":[],"tmdb_id":949,)"
      R"("poster_url":")" + img + R"(/w500/h.jpg"}}])"
      "\n";
  EXPECT_EQ(out, expected);
  // Every recorded request, whether search, details or images, must carry the key as the api_key
  // query parameter.
  for (const auto& r : server.requests()) EXPECT_EQ(test::query_value(r, "api_key"), "sekret") << r.path;
}

}  // namespace
}  // namespace zvn
