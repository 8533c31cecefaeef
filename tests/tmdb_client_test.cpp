/*
 * Checks the TMDB client functions against a local fake HTTP server that records each request and
 * answers with a chosen status, body, padding, chunking or delay. Each test builds a client with
 * new_tmdb_client and the fake's endpoints, then calls search_movies, get_movie_details or
 * get_movie_images. It then checks the requests sent and whether a parsed answer or an error came
 * back. Together the tests pin down the exact query strings, which malformed bodies fail a whole
 * answer, the body-length bound, release_year, and how deadlines and time-outs end a request.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "tmdb_client.hpp"
#include "fakes/tmdb_fake.hpp"

namespace zvn {
namespace {

using namespace std::chrono_literals;
using test::FakeHttpServer;
using test::FakeResponse;

TEST(TmdbRequests, QueryPairsInOrderAndFormEncoded) {
  FakeHttpServer server;
  server.otherwise([](const auto&) { return FakeResponse{200, R"({"results":[]})"}; });
  // The key goes through the same form encoding as the query: the space becomes + and the plus
  // sign becomes %2B.
  TmdbClient client = new_tmdb_client("k 1+", test::fake_tmdb_endpoints(server));
  struct Case {
    const char* name;
    std::string query;
    std::optional<std::string> year;
    std::string expected;
  };
  // Parameters go in the order api_key, query, page, language, then year. A missing year leaves
  // the year out, while an empty one still sends "year=" with no value. The query is sent as
  // given, with its end spaces kept. The last case keeps * - . _ and percent-encodes ~ and each
  // byte of é.
  const Case cases[] = {
      {"two words, no year", "the matrix", std::nullopt, "api_key=k+1%2B&query=the+matrix&page=1&language=en"},
      {"empty year", "the matrix", "", "api_key=k+1%2B&query=the+matrix&page=1&language=en&year="},
      {"year", "the matrix", "1999", "api_key=k+1%2B&query=the+matrix&page=1&language=en&year=1999"},
      {"spaces at the ends kept", "  heat ", std::nullopt, "api_key=k+1%2B&query=++heat+&page=1&language=en"},
      {"plus sign and others", "a+b*-._~é", std::nullopt,
       "api_key=k+1%2B&query=a%2Bb*-._%7E%C3%A9&page=1&language=en"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Counting before and after checks that each search sends exactly one request.
    auto before = server.request_count();
    ASSERT_TRUE(search_movies(client, c.query, c.year));
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), before + 1);
    EXPECT_EQ(requests.back().method, "GET");
    EXPECT_EQ(requests.back().path, "/3/search/movie");
    EXPECT_EQ(requests.back().query, c.expected);
  }

  ASSERT_TRUE(get_movie_details(client, 603));
  ASSERT_TRUE(get_movie_images(client, 603));
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), std::size(cases) + 2);
  EXPECT_EQ(requests[std::size(cases)].path, "/3/movie/603");
  // Details ask for credits in the same request through append_to_response, while images send the
  // key alone.
  EXPECT_EQ(requests[std::size(cases)].query, "api_key=k+1%2B&append_to_response=credits&language=en");
  EXPECT_EQ(requests.back().path, "/3/movie/603/images");
  EXPECT_EQ(requests.back().query, "api_key=k+1%2B");
  // One client, one connection for all of them.
  EXPECT_EQ(server.connection_count(), 1u);
}

TEST(TmdbRequests, SearchAnswers) {
  FakeHttpServer server;
  std::string body;
  int status = 200;
  // The handler reads body and status by reference, so each case changes the answer without a new
  // server or client.
  server.otherwise([&](const auto&) { return FakeResponse{status, body}; });
  TmdbClient client = new_tmdb_client("key", test::fake_tmdb_endpoints(server));
  struct Case {
    const char* name;
    std::string body;
    int status;
    int hits;  // -1: the answer fails
  };
  // Search reads the results whatever the status. One bad hit fails the whole search instead of
  // being dropped. So do a key repeated at any level, a fractional or negative id, a null results,
  // malformed JSON even under an unknown key, and text after the object.
  const Case cases[] = {
      {"empty results", R"({"results":[]})", 200, 0},
      {"unknown keys skipped",
       R"({"page":1,"results":[{"id":603,"title":"The Matrix","genre_ids":[1,2],"adult":false,)"
       R"("original_title":"x","release_date":null,"vote_average":8}],"total":1})",
       200, 1},
      {"array form", R"({"results":[[603,"The Matrix","1999-03-31",null,null,7.5]]})", 200, 1},
      {"results read whatever the status", R"({"results":[{"id":1,"title":"A"}]})", 401, 1},
      {"no results", R"({"status_code":7,"status_message":"Invalid API key"})", 401, -1},
      {"results null", R"({"results":null})", 200, -1},
      {"title null", R"({"results":[{"id":1,"title":"A"},{"id":2,"title":null}]})", 200, -1},
      {"title missing", R"({"results":[{"id":2}]})", 200, -1},
      {"id 603.0", R"({"results":[{"id":603.0,"title":"The Matrix"}]})", 200, -1},
      {"negative id", R"({"results":[{"id":-1,"title":"A"}]})", 200, -1},
      {"results twice", R"({"results":[],"results":[]})", 200, -1},
      {"field twice in a hit", R"({"results":[{"id":1,"title":"A","title":"A"}]})", 200, -1},
      {"array form too short", R"({"results":[[603,"The Matrix"]]})", 200, -1},
      {"malformed unknown key", R"({"x":[1,,2],"results":[]})", 200, -1},
      {"trailing content", R"({"results":[]} {})", 200, -1},
      {"not JSON", "<html>busy</html>", 503, -1},
      {"null body", "null", 200, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    body = c.body;
    status = c.status;
    auto r = search_movies(client, "x", std::nullopt);
    if (c.hits < 0) {
      EXPECT_FALSE(r);
    } else {
      ASSERT_TRUE(r) << r.error();
      EXPECT_EQ(static_cast<int>(r->results.size()), c.hits);
    }
  }
}

TEST(TmdbRequests, SearchHitFields) {
  FakeHttpServer server;
  server.otherwise([](const auto&) {
    return FakeResponse{200, R"({"results":[{"id":18446744073709551615,"title":"T\u00e9","release_date":"1999-03-31",)"
                             R"("poster_path":"/p.jpg","overview":"o","vote_average":7}]})"};
  });
  TmdbClient client = new_tmdb_client("key", test::fake_tmdb_endpoints(server));
  auto r = search_movies(client, "x", std::nullopt);
  ASSERT_TRUE(r) << r.error();
  ASSERT_EQ(r->results.size(), 1u);
  const auto& hit = r->results[0];
  EXPECT_EQ(hit.id, 18446744073709551615u);
  EXPECT_EQ(hit.title, "T\xC3\xA9");
  EXPECT_EQ(hit.release_date, "1999-03-31");
  EXPECT_EQ(hit.poster_path, "/p.jpg");
  EXPECT_EQ(hit.overview, "o");
  EXPECT_EQ(hit.vote_average, 7.0);
}

TEST(TmdbRequests, DetailsAnswers) {
  FakeHttpServer server;
  FakeResponse next;
  server.otherwise([&](const auto&) { return next; });
  TmdbClient client = new_tmdb_client("key", test::fake_tmdb_endpoints(server));

  next = {404, R"({"runtime":136})"};
  // Unlike search and images, details fail on any status outside 200..299, even when the body is
  // readable.
  EXPECT_FALSE(get_movie_details(client, 1)) << "a status outside 200..299 fails";
  next = {500, "{}"};
  EXPECT_FALSE(get_movie_details(client, 1));

  next = {200, "{}"};
  // Every field of the details is optional, so an empty object gives an answer with none of them
  // set.
  auto empty = get_movie_details(client, 1);
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_FALSE(empty->runtime);
  EXPECT_FALSE(empty->genres);
  EXPECT_FALSE(empty->credits);

  next = {200, R"({"runtime":136,"genres":[{"id":1,"name":"Action"}],"credits":{"cast":[{"name":"K"}]}})"};
  auto cast_only = get_movie_details(client, 1);
  ASSERT_TRUE(cast_only) << cast_only.error();
  EXPECT_EQ(cast_only->runtime, 136u);
  ASSERT_TRUE(cast_only->genres);
  EXPECT_EQ((*cast_only->genres)[0].name, "Action");
  ASSERT_TRUE(cast_only->credits);
  EXPECT_FALSE(cast_only->credits->crew);
  ASSERT_TRUE(cast_only->credits->cast);
  EXPECT_EQ((*cast_only->credits->cast)[0].name, "K");

  // Each body is valid except for one thing, and that alone fails the whole answer.
  const char* failing[] = {
      R"({"runtime":4294967296})",                       // beyond 32 bits
      R"({"runtime":136.0})",                            // fraction
      R"({"credits":{"crew":[{"name":"N"}]}})",          // crew member without a job
      R"({"credits":{"cast":[{"name":null}]}})",         // cast name null
      R"({"genres":[{"name":"A"}],"genres":[]})",        // field twice
      R"({"credits":null,"credits":{}})",                // field twice, even after null
  };
  for (const char* body : failing) {
    SCOPED_TRACE(body);
    next = {200, body};
    EXPECT_FALSE(get_movie_details(client, 1));
  }
}

TEST(TmdbRequests, ImagesAnswers) {
  FakeHttpServer server;
  FakeResponse next;
  server.otherwise([&](const auto&) { return next; });
  TmdbClient client = new_tmdb_client("", test::fake_tmdb_endpoints(server));
  struct Case {
    const char* name;
    FakeResponse response;
    bool ok;
    int posters;    // -1: none
    int backdrops;  // -1: none
  };
  // Images ignore the status, as search does. A count of -1 means the list is absent. The counts
  // in failing cases are never read, because the loop moves on before checking them.
  const Case cases[] = {
      {"only an id", {200, R"({"id":603})"}, true, -1, -1},
      {"posters null", {200, R"({"posters":null,"backdrops":[]})"}, true, -1, 0},
      {"error answer, status ignored", {401, R"({"status_code":7})"}, true, -1, -1},
      {"both lists", {200, R"({"posters":[{"file_path":"/a","vote_average":1,"vote_count":2}],"backdrops":[]})"},
       true, 1, 0},
      {"image without file_path", {200, R"({"posters":[{"file_path":"/a"},{"vote_count":3}]})"}, false, 0, 0},
      {"vote_count fraction", {200, R"({"posters":[{"file_path":"/a","vote_count":3.5}]})"}, false, 0, 0},
      {"not JSON", {200, "nope"}, false, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    next = c.response;
    auto r = get_movie_images(client, 603);
    ASSERT_EQ(static_cast<bool>(r), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(r->posters ? static_cast<int>(r->posters->size()) : -1, c.posters);
    EXPECT_EQ(r->backdrops ? static_cast<int>(r->backdrops->size()) : -1, c.backdrops);
  }
  // The empty key still goes out, as an empty value.
  EXPECT_EQ(server.requests().back().query, "api_key=");
}

TEST(TmdbRequests, AnAnswerLongerThanTheBoundFailsEachRequest) {
  // Valid answers, padded with white space: only their length is wrong.
  const std::string search = R"({"results":[{"id":1,"title":"A"}]})";
  const std::string details = R"({"runtime":1})";
  const std::string images = R"({"posters":[]})";
  for (bool chunked : {false, true}) {
    // For each transfer form, a body of exactly MAX_RESPONSE_BODY bytes must parse, and one byte
    // more must fail all three requests.
    for (std::size_t size : {MAX_RESPONSE_BODY, MAX_RESPONSE_BODY + 1}) {
      SCOPED_TRACE(std::string(chunked ? "chunked, " : "with a length, ") + std::to_string(size));
      FakeHttpServer server;
      auto answer = [&](const std::string& body) {
        return [body, size, chunked](const auto&) {
          FakeResponse r{200, body};
          r.padded_size = size;
          r.chunked = chunked;
          return r;
        };
      };
      server.on("GET", "/3/search/movie", answer(search));
      server.on("GET", "/3/movie/1", answer(details));
      server.on("GET", "/3/movie/1/images", answer(images));
      TmdbClient client = new_tmdb_client("key", test::fake_tmdb_endpoints(server));
      const bool fits = size <= MAX_RESPONSE_BODY;
      EXPECT_EQ(search_movies(client, "a", std::nullopt).has_value(), fits);
      EXPECT_EQ(get_movie_details(client, 1).has_value(), fits);
      EXPECT_EQ(get_movie_images(client, 1).has_value(), fits);
    }
  }
}

TEST(TmdbRequests, ReleaseYear) {
  struct Case {
    std::optional<std::string> date;
    std::string expected;
  };
  // release_year keeps the first four bytes when there are at least four and the cut does not
  // split a multi-byte character; otherwise it returns the default. "abcde" giving "abcd" shows
  // that no digit check is made.
  const Case cases[] = {
      {"2021-04-01", "2021"}, {"1999", "1999"},        {std::nullopt, "D"},     {"", "D"},
      {"199", "D"},           {"abcde", "abcd"},        {"abc\xC3\xA9-01", "D"},  // 4th and 5th byte: one character
      {"\xC3\xA9\xC3\xA9", "\xC3\xA9\xC3\xA9"},         {"19\xC3\xA9x", "19\xC3\xA9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.date.value_or("<none>"));
    EXPECT_EQ(release_year(c.date, "D"), c.expected);
  }
}

TEST(TmdbRequests, ConnectionFailureIsAFailure) {
  int port;
  {
    // The server is destroyed at the end of this block, so its port is no longer served when the
    // client connects, and every call must fail.
    FakeHttpServer gone;
    port = gone.port();
  }
  Endpoints e;
  e.tmdb_api_base = "http://127.0.0.1:" + std::to_string(port) + "/3";
  TmdbClient client = new_tmdb_client("key", e);
  EXPECT_FALSE(search_movies(client, "x", std::nullopt));
  EXPECT_FALSE(get_movie_details(client, 1));
  EXPECT_FALSE(get_movie_images(client, 1));
}

TEST(TmdbRequests, DeadlineShortensTheTimeOut) {
  FakeHttpServer server;
  server.otherwise([](const auto&) {
    FakeResponse r{200, R"({"results":[]})"};
    r.delay = 30s;
    return r;
  });
  TmdbClient client = new_tmdb_client("key", test::fake_tmdb_endpoints(server));
  auto start = std::chrono::steady_clock::now();
  // The server waits 30 seconds before answering, so only the deadline 300 ms ahead can end this
  // search. The bounds allow 10 ms early and stay far below the server's delay.
  EXPECT_FALSE(search_movies(client, "x", std::nullopt, start + 300ms));
  auto took = std::chrono::steady_clock::now() - start;
  EXPECT_GE(took, 290ms);
  EXPECT_LT(took, 2s);
  // Past the deadline nothing is sent.
  auto sent = server.request_count();
  // A deadline already past fails at once without sending anything, as the unchanged request count
  // shows.
  EXPECT_FALSE(get_movie_details(client, 1, std::chrono::steady_clock::now() - 1ms));
  EXPECT_EQ(server.request_count(), sent);
}

// Waits out the real 10-second time-out once.
TEST(TmdbRequests, SlowBodyFailsTheSearchAtTenSeconds) {
  FakeHttpServer server;
  server.otherwise([](const auto&) {
    // The body arrives in chunks 100 ms apart, so data keeps coming. The search must still fail at
    // the ten-second limit, no more than 100 ms early or one second late.
    FakeResponse r{200, R"({"results":[])" + std::string(200, ' ') + "}"};
    r.chunk_delay = 100ms;
    return r;
  });
  TmdbClient client = new_tmdb_client("key", test::fake_tmdb_endpoints(server));
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(search_movies(client, "x", std::nullopt));
  auto took = std::chrono::steady_clock::now() - start;
  EXPECT_GE(took, 9900ms);
  EXPECT_LT(took, 11s);
}

}  // namespace
}  // namespace zvn
