/*
 * Checks the TMDB commands end to end. Each call goes through the dispatcher helpers of
 * test_support, against an application whose TMDB endpoints point at a fake HTTP server. fake_app
 * first stores the API key and image limit through the save_settings command, so the commands read
 * them as saved settings. The tests then check the answer text and the requests the fake recorded:
 * when nothing is sent, how hits and image lists are shaped, sorted and cut, how failures become
 * empty answers, how bad arguments are rejected, and that asynchronous answers arrive as they
 * finish.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "test_support.hpp"
#include "tmdb.hpp"
#include "fakes/tmdb_fake.hpp"

namespace zvn {
namespace {

using namespace std::chrono_literals;
using test::call_command;
using test::call_command_value;
using test::FakeHttpServer;
using test::FakeResponse;

// An application whose TMDB is the fake, with the key and image limit stored.
AppHandle fake_app(const test::TempDir& dir, const FakeHttpServer& server, std::optional<std::string> key,
                   std::uint32_t limit = 40) {
  AppHandle app = test::test_app(dir);
  app.endpoints = test::fake_tmdb_endpoints(server);
  // With no key, no settings are saved at all. The fields other than key and limit are fixed
  // values that no test varies.
  if (key) {
    Json settings = {{"tmdb_api_key", *key},          {"tmdb_image_limit", limit}, {"naming_pattern", "{title}"},
                     {"generate_nfo", false},          {"media_server", nullptr},   {"color_mode", "dark"},
                     {"crash_diagnostics_enabled", false}};
    auto saved = call_command_value("save_settings", Json{{"settings", settings}}, app);
    EXPECT_TRUE(saved.ok) << saved.text;
  }
  return app;
}

Json hit(int id, const Json& extra = Json::object()) {
  // A minimal search hit. Fields passed in extra are added, or replace these, through update.
  Json h = {{"id", id}, {"title", "T" + std::to_string(id)}, {"overview", "o"}, {"poster_path", "/p"}};
  h.update(extra);
  return h;
}

TEST(TmdbSearchCommand, NoRequestWithoutKeyOrQuery) {
  struct Case {
    const char* name;
    std::optional<std::string> key;
    std::string query;
  };
  // A missing or empty key stops the search. So does a query that is blank under Unicode
  // White_Space, the ideographic space included. Either way the answer is [] and nothing reaches
  // the server.
  const Case cases[] = {
      {"no key stored", std::nullopt, "heat"},
      {"empty key", "", "heat"},
      {"empty query", "key", ""},
      {"spaces only", "key", "   "},
      {"Unicode white space only", "key", "\xE3\x80\x80\t\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    FakeHttpServer server;
    server.otherwise([](const auto&) { return FakeResponse{200, R"({"results":[{"id":1,"title":"A"}]})"}; });
    AppHandle app = fake_app(dir, server, c.key);
    auto out = call_command_value("tmdb_search", Json{{"query", c.query}}, app);
    ASSERT_TRUE(out.ok) << out.text;
    EXPECT_EQ(out.text, "[]");
    EXPECT_EQ(server.request_count(), 0u);
  }
}

TEST(TmdbSearchCommand, SendsQueryAndYearUnchanged) {
  test::TempDir dir;
  FakeHttpServer server;
  server.otherwise([](const auto&) { return FakeResponse{200, R"({"results":[]})"}; });
  // A key of two spaces is not empty, so it is sent, encoded as ++. The query is not trimmed
  // before sending.
  AppHandle app = fake_app(dir, server, "  ");
  struct Case {
    const char* args;
    const char* query;
  };
  // A null year is treated like a missing one, while an empty string is still sent.
  const Case cases[] = {
      {R"({"query":" heat "})", "api_key=++&query=+heat+&page=1&language=en"},
      {R"({"query":"heat","year":null})", "api_key=++&query=heat&page=1&language=en"},
      {R"({"query":"heat","year":""})", "api_key=++&query=heat&page=1&language=en&year="},
      {R"({"query":"heat","year":"1995"})", "api_key=++&query=heat&page=1&language=en&year=1995"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    auto out = call_command("tmdb_search", c.args, app);
    ASSERT_TRUE(out.ok) << out.text;
    EXPECT_EQ(server.requests().back().query, c.query);
  }
}

TEST(TmdbSearchCommand, FirstTenHitsInOrder) {
  test::TempDir dir;
  FakeHttpServer server;
  Json hits = Json::array();
  hits.push_back(hit(1, {{"release_date", "1999-03-31"}, {"vote_average", 7.5}}));
  hits.push_back(hit(2, {{"release_date", ""}}));
  hits.push_back(hit(3, {{"release_date", "199"}, {"vote_average", 0}}));
  hits.push_back(hit(4, {{"release_date", nullptr}, {"vote_average", nullptr}}));
  // Ids 5 to 25 make the list longer than ten, so the cut shows.
  for (int id = 5; id <= 25; ++id) hits.push_back(hit(id, {{"release_date", "2001-01-01"}, {"vote_average", 5}}));
  hits.push_back(hits[0]);  // duplicates are not removed, but this one is past the tenth
  server.otherwise([&](const auto&) { return test::json_response(Json{{"results", hits}}); });
  AppHandle app = fake_app(dir, server, "key");
  auto out = call_command("tmdb_search", R"({"query":"t"})", app);
  ASSERT_TRUE(out.ok) << out.text;
  Json answer = out.json();
  // Only the first ten hits come back, in the server's order, each as id, title, year and rating.
  // The year comes from release_year with an empty default, so "", "199" and null all give "". A
  // null or missing vote_average becomes 0.0.
  ASSERT_EQ(answer.size(), 10u);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(answer[i]["id"], i + 1);
  EXPECT_EQ(answer[0].dump(), R"({"id":1,"title":"T1","year":"1999","rating":7.5})");
  EXPECT_EQ(answer[1].dump(), R"({"id":2,"title":"T2","year":"","rating":0.0})");
  EXPECT_EQ(answer[2].dump(), R"({"id":3,"title":"T3","year":"","rating":0.0})");
  EXPECT_EQ(answer[3].dump(), R"({"id":4,"title":"T4","year":"","rating":0.0})");
  EXPECT_EQ(answer[4]["year"], "2001");
}

TEST(TmdbSearchCommand, AnyFailureIsTheEmptyArray) {
  struct Case {
    const char* name;
    FakeResponse response;
  };
  // Whatever goes wrong, the command resolves with [] instead of rejecting, after exactly one
  // request.
  const Case cases[] = {
      {"a hit without title", {200, R"({"results":[{"id":1,"title":"A"},{"id":2}]})"}},
      {"error answer", {401, R"({"status_code":7,"status_message":"Invalid API key"})"}},
      {"not JSON", {502, "<html>bad gateway</html>"}},
      {"results twice", {200, R"({"results":[],"results":[{"id":1,"title":"A"}]})"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    FakeHttpServer server;
    server.otherwise([&](const auto&) { return c.response; });
    AppHandle app = fake_app(dir, server, "key");
    auto out = call_command("tmdb_search", R"({"query":"heat"})", app);
    ASSERT_TRUE(out.ok) << out.text;
    EXPECT_EQ(out.text, "[]");
    EXPECT_EQ(server.request_count(), 1u);
  }
}

// A null vote or count leaves that key out of the image, to test how missing values sort.
Json image(const std::string& path, Json vote, Json count) {
  Json i = {{"file_path", path}, {"aspect_ratio", 0.667}};
  if (!vote.is_null()) i["vote_average"] = vote;
  if (!count.is_null()) i["vote_count"] = count;
  return i;
}

TEST(TmdbImagesCommand, OrderBestFirstStable) {
  test::TempDir dir;
  FakeHttpServer server;
  // Images sort by vote_average, then vote_count, both highest first; ties keep the server's order
  // and a missing value counts as zero. Traced: c (7.0) leads, then b and f (5.2, 40) in their
  // order, then a (5.2, 10) and e (0.1). h (no vote, 5) beats d and g, which tie at zero and stay
  // in order.
  Json posters = {image("/a", 5.2, 10), image("/b", 5.2, 40), image("/c", 7.0, 1),  image("/d", nullptr, nullptr),
                  image("/e", 0.1, 0),  image("/f", 5.2, 40), image("g", 0, 0),     image("/h", nullptr, 5)};
  server.otherwise([&](const auto&) { return test::json_response(Json{{"id", 603}, {"posters", posters}}); });
  AppHandle app = fake_app(dir, server, "key");
  auto out = call_command("tmdb_images", R"({"movieId":603})", app);
  ASSERT_TRUE(out.ok) << out.text;
  const std::string base = app.endpoints.tmdb_image_base + "/w500";
  // Each URL joins the image base, the size segment and file_path as they are, so a path without a
  // slash gives ".../w500g".
  Json expected = {base + "/c", base + "/b", base + "/f", base + "/a",
                   base + "/e", base + "/h", base + "/d", base + "g"};
  EXPECT_EQ(out.json()["posters"], expected);
  // An absent backdrops list is answered as an empty array.
  EXPECT_EQ(out.json()["backdrops"], Json::array());
  EXPECT_EQ(server.requests().back().path, "/3/movie/603/images");
}

TEST(TmdbImagesCommand, LimitCutsEachList) {
  struct Case {
    const char* name;
    std::uint32_t limit;
    std::size_t posters;
    std::size_t backdrops;
  };
  // The stored limit cuts posters and backdrops separately, and a limit of 0 still keeps one of
  // each.
  const Case cases[] = {{"limit 40", 40, 40, 12}, {"limit 0 acts as 1", 0, 1, 1}, {"limit above both", 500, 100, 12}};
  Json posters = Json::array();
  for (int i = 0; i < 100; ++i) posters.push_back(image("/p" + std::to_string(i), i % 10, i));
  Json backdrops = Json::array();
  for (int i = 0; i < 12; ++i) backdrops.push_back(image("/b" + std::to_string(i), 1, i));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    FakeHttpServer server;
    server.otherwise(
        [&](const auto&) { return test::json_response(Json{{"posters", posters}, {"backdrops", backdrops}}); });
    AppHandle app = fake_app(dir, server, "key", c.limit);
    auto out = call_command("tmdb_images", R"({"movieId":1})", app);
    ASSERT_TRUE(out.ok) << out.text;
    Json answer = out.json();
    ASSERT_EQ(answer["posters"].size(), c.posters);
    ASSERT_EQ(answer["backdrops"].size(), c.backdrops);
    // Best first: rating 9 with the most votes (99), and the 780 size for backdrops.
    EXPECT_EQ(answer["posters"][0], app.endpoints.tmdb_image_base + "/w500/p99");
    EXPECT_EQ(answer["backdrops"][0], app.endpoints.tmdb_image_base + "/w780/b11");
  }
}

TEST(TmdbImagesCommand, FailuresAndTheEmptyKey) {
  struct Case {
    const char* name;
    FakeResponse response;
    const char* expected;
  };
  // Without a key, the images request is still sent with an empty api_key, unlike search. Each
  // failure gives both lists empty. The @ in an expected text stands for the image base and is
  // replaced below.
  const Case cases[] = {
      {"error answer", {401, R"({"status_code":7})"}, R"({"posters":[],"backdrops":[]})"},
      {"image without file_path", {200, R"({"backdrops":[{"file_path":"/x"},{}]})"}, R"({"posters":[],"backdrops":[]})"},
      {"not JSON", {200, "oops"}, R"({"posters":[],"backdrops":[]})"},
      {"only backdrops", {200, R"({"backdrops":[{"file_path":"/x"}]})"}, R"({"posters":[],"backdrops":["@/w780/x"]})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    FakeHttpServer server;
    server.otherwise([&](const auto&) { return c.response; });
    AppHandle app = fake_app(dir, server, std::nullopt);
    auto out = call_command("tmdb_images", R"({"movieId":7})", app);
    ASSERT_TRUE(out.ok) << out.text;
    std::string expected = c.expected;
    if (auto at = expected.find('@'); at != std::string::npos) expected.replace(at, 1, app.endpoints.tmdb_image_base);
    EXPECT_EQ(out.text, expected);
    ASSERT_EQ(server.request_count(), 1u);
    EXPECT_EQ(server.requests()[0].query, "api_key=");
  }
}

TEST(TmdbCommands, UnreadableArgumentsSendNothing) {
  test::TempDir dir;
  FakeHttpServer server;
  AppHandle app = fake_app(dir, server, "key");
  struct Case {
    const char* command;
    const char* args;
  };
  // Each set of arguments is one the command cannot read, such as a string or fractional movieId,
  // a missing query or a numeric year. It is rejected with text starting "invalid args `" before
  // any request goes out.
  const Case cases[] = {{"tmdb_images", R"({"movieId":"603"})"},
                        {"tmdb_images", R"({"movieId":603.0})"},
                        {"tmdb_search", R"({"year":"1999"})"},
                        {"tmdb_search", R"({"query":"heat","year":1999})"},
                        {"preview_renames_tmdb", R"({"paths":["/x/Heat.1995.mkv"],"learnedFilters":[],"pattern":"p"})"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    auto out = call_command(c.command, c.args, app);
    ASSERT_TRUE(out.answered);
    EXPECT_FALSE(out.ok);
    EXPECT_EQ(out.text.rfind("invalid args `", 0), 0u) << out.text;
  }
  EXPECT_EQ(server.request_count(), 0u);
}

// Asynchronous calls are answered as they finish, not in call order.
TEST(TmdbCommands, AsyncCallsAnswerInTheOrderTheyFinish) {
  test::TempDir dir;
  std::mutex mutex;
  std::condition_variable cv;
  std::vector<std::string> order;
  FakeHttpServer server;
  // The first call's answer is held until the second's has been delivered
  // (or a few seconds, should the calls be answered in call order).
  server.otherwise([&](const test::RecordedRequest& r) {
    // Only the request for movie 1 is held; movie 2 is answered at once.
    if (r.path == "/3/movie/1/images") {
      std::unique_lock lock(mutex);
      cv.wait_for(lock, 4s, [&] { return !order.empty(); });
    }
    return FakeResponse{200, R"({"posters":[{"file_path":"/p"}]})"};
  });
  AppHandle app = fake_app(dir, server, "key");
  // dispatch_command takes the app as a shared pointer to a const handle.
  auto shared = std::make_shared<const AppHandle>(app);

  // The name is recorded on both resolve and reject, so a failed call still counts and the wait
  // below can end.
  auto answer_for = [&](std::string name) {
    auto note = [&, name](std::string) {
      std::lock_guard lock(mutex);
      order.push_back(name);
      cv.notify_all();
    };
    return AnswerHandle(note, note);
  };
  ASSERT_TRUE(dispatch_command(CommandRequest{"tmdb_images", ArgBody{Json{{"movieId", 1}}}, answer_for("slow"), shared}));
  ASSERT_TRUE(dispatch_command(CommandRequest{"tmdb_images", ArgBody{Json{{"movieId", 2}}}, answer_for("fast"), shared}));
  std::unique_lock lock(mutex);
  // Waits for both answers. If answers came in call order, the server's four-second hold would run
  // out first and the order would be slow then fast, failing the check.
  ASSERT_TRUE(cv.wait_for(lock, 30s, [&] { return order.size() == 2; }));
  EXPECT_EQ(order, (std::vector<std::string>{"fast", "slow"}));
}

}  // namespace
}  // namespace zvn
