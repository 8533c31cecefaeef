/*
 * Runs the HTTP client against an in-process fake server that records every request and connection
 * and can shape its responses. Each test builds a fresh server, installs a default handler with
 * otherwise() or per-route handlers with on(), then drives a new HttpClient. Checks cover form
 * encoding, connection reuse, headers sent, the status option, the overall time-out, refused
 * connections and the response body bound.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "fakes/http_fake.hpp"
#include "platform/http.hpp"

namespace zvn {
namespace {

using namespace std::chrono_literals;
using test::FakeHttpServer;
using test::FakeResponse;

TEST(FormUrlencode, WhatwgSerialiser) {
  std::vector<QueryPair> pairs = {{"api_key", "k y"}, {"query", " a+b*-._~/é"}, {"year", ""}};
  // Space becomes '+', while '+', '~' and '/' are percent-encoded, '*', '-', '.' and '_' pass
  // through, é goes out as its UTF-8 bytes, and an empty value still leaves "year=".
  EXPECT_EQ(form_urlencode(pairs), "api_key=k+y&query=+a%2Bb*-._%7E%2F%C3%A9&year=");
}

TEST(HttpClient, ReusesOneConnectionAndSendsNoHeadersOfItsOwn) {
  FakeHttpServer server;
  server.otherwise([](const auto&) { return FakeResponse{200, "{}"}; });
  HttpClient client;
  for (int i = 0; i < 3; ++i) {
    // Three GETs and the POST below share one client; the single connection counted later shows
    // that every request reused the same keep-alive connection.
    auto r = client.get(server.base_url() + "/x?a=" + std::to_string(i), {10s});
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->body, "{}");
  }
  auto post = client.post(server.base_url() + "/p", R"({"a":1})", "application/json", {10s});
  ASSERT_TRUE(post) << post.error();
  EXPECT_EQ(server.connection_count(), 1u);
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 4u);
  // requests() keeps arrival order, so index 1 is the GET sent with i = 1, and the fake stores the
  // query apart from the path.
  EXPECT_EQ(requests[1].query, "a=1");
  EXPECT_EQ(requests[3].method, "POST");
  EXPECT_EQ(requests[3].body, R"({"a":1})");
  EXPECT_EQ(requests[3].headers.find("Content-Type")->second, "application/json");
  // The POST carries no Expect header and the GET no User-Agent, so the client adds neither
  // header.
  EXPECT_EQ(requests[3].headers.count("Expect"), 0u);
  EXPECT_EQ(requests[0].headers.count("User-Agent"), 0u);
}

TEST(HttpClient, StatusRule) {
  FakeHttpServer server;
  server.otherwise([](const auto&) { return FakeResponse{404, R"({"status":"nope"})"}; });
  HttpClient client;
  auto any = client.get(server.base_url() + "/", {10s});
  ASSERT_TRUE(any);
  EXPECT_EQ(any->status, 404);
  EXPECT_EQ(any->body, R"({"status":"nope"})");
  // With the second option set, a 404 becomes an error; with it unset, any status counts as
  // success and keeps its body.
  EXPECT_FALSE(client.get(server.base_url() + "/", {10s, true}));
}

TEST(HttpClient, TimeOutCoversASlowBody) {
  FakeHttpServer server;
  server.otherwise([](const auto&) {
    FakeResponse r{200, std::string(100, 'x')};
    // The 50 ms gaps are each far below the 500 ms limit, so the request can fail only if the
    // time-out covers the whole exchange rather than each read; 450 ms shows it did not give up
    // early, and 2 s shows it did not wait for the full body.
    r.chunk_delay = 50ms;
    return r;
  });
  HttpClient client;
  auto start = std::chrono::steady_clock::now();
  auto r = client.get(server.base_url() + "/", {500ms});
  auto took = std::chrono::steady_clock::now() - start;
  EXPECT_FALSE(r);
  EXPECT_GE(took, 450ms);
  EXPECT_LT(took, 2s);
}

TEST(HttpClient, RefusedConnectionFailsAtOnce) {
  // The server is destroyed at the end of this block, so its port is closed and the connection is
  // refused.
  int port;
  {
    FakeHttpServer gone;
    port = gone.port();
  }
  HttpClient client;
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(client.get("http://127.0.0.1:" + std::to_string(port) + "/", {10s}));
  // Anything near the 10 s time-out would mean the refusal was not reported when it happened.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s) << "not the time-out";
}

// A body of `size` bytes: white space, then "{}".
FakeResponse padded(std::size_t size, bool chunked) {
  // With padded_size 1000, the body is 998 spaces followed by "{}".
  FakeResponse r{200, "{}"};
  r.padded_size = size;
  r.chunked = chunked;
  return r;
}

TEST(HttpClient, BodyUpToTheBoundIsKeptALongerOneFails) {
  struct Case {
    const char* name;
    bool chunked;
  };
  for (const Case c : {Case{"with a length", false}, Case{"chunked, no length", true}}) {
    SCOPED_TRACE(c.name);
    FakeHttpServer server;
    server.on("GET", "/at", [&](const auto&) { return padded(1000, c.chunked); });
    server.on("GET", "/above", [&](const auto&) { return padded(1001, c.chunked); });
    HttpClient client;
    HttpRequestOptions options{10s};
    // Exactly 1000 bytes must pass and 1001 must fail, both with a Content-Length and with chunked
    // framing.
    options.max_body = 1000;
    auto at = client.get(server.base_url() + "/at", options);
    ASSERT_TRUE(at) << at.error();
    EXPECT_EQ(at->body, std::string(998, ' ') + "{}");
    EXPECT_FALSE(client.get(server.base_url() + "/above", options));
    // The client still serves the next request.
    EXPECT_TRUE(client.get(server.base_url() + "/at", options));
  }
}

TEST(HttpClient, AHugeBodyIsAbandonedOnceItPassesTheBound) {
  // Four hundred megabytes would take the client's memory with them if kept.
  constexpr std::size_t HUGE = std::size_t{400} << 20;
  for (bool chunked : {false, true}) {
    SCOPED_TRACE(chunked ? "chunked" : "with a length");
    FakeHttpServer server;
    server.otherwise([&](const auto&) { return padded(HUGE, chunked); });
    HttpClient client;
    auto start = std::chrono::steady_clock::now();
    auto r = client.get(server.base_url() + "/", {20s});
    EXPECT_FALSE(r);
    // Finishing well under 5 s shows the client stops reading at the bound instead of draining the
    // body.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    // What the bound lets through and what the sockets buffer, no more.
    EXPECT_LT(server.padded_bytes_sent(), MAX_RESPONSE_BODY + (std::size_t{16} << 20));
  }
  // The default bound is 8 MiB, 8 << 20 bytes.
  EXPECT_EQ(MAX_RESPONSE_BODY, std::size_t{8} << 20);
}

TEST(HttpClient, ADiscardedBodyIsReadButNotKept) {
  FakeHttpServer server;
  server.otherwise([](const auto&) {
    FakeResponse r = padded(MAX_RESPONSE_BODY + 1000, true);
    r.status = 202;
    return r;
  });
  HttpClient client;
  // BodyUse::discard lets a body 1000 bytes over MAX_RESPONSE_BODY through without error, and the
  // response keeps an empty body.
  auto r = client.post(server.base_url() + "/", "{}", "application/json", {5s, false, BodyUse::discard});
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->status, 202);
  EXPECT_EQ(r->body, "");
}

}  // namespace
}  // namespace zvn
