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
  EXPECT_EQ(form_urlencode(pairs), "api_key=k+y&query=+a%2Bb*-._%7E%2F%C3%A9&year=");
}

TEST(HttpClient, ReusesOneConnectionAndSendsNoHeadersOfItsOwn) {
  FakeHttpServer server;
  server.otherwise([](const auto&) { return FakeResponse{200, "{}"}; });
  HttpClient client;
  for (int i = 0; i < 3; ++i) {
    auto r = client.get(server.base_url() + "/x?a=" + std::to_string(i), {1s});
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->body, "{}");
  }
  auto post = client.post(server.base_url() + "/p", R"({"a":1})", "application/json", {1s});
  ASSERT_TRUE(post) << post.error();
  EXPECT_EQ(server.connection_count(), 1u);
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[1].query, "a=1");
  EXPECT_EQ(requests[3].method, "POST");
  EXPECT_EQ(requests[3].body, R"({"a":1})");
  EXPECT_EQ(requests[3].headers.find("Content-Type")->second, "application/json");
  EXPECT_EQ(requests[3].headers.count("Expect"), 0u);
  EXPECT_EQ(requests[0].headers.count("User-Agent"), 0u);
}

TEST(HttpClient, StatusRule) {
  FakeHttpServer server;
  server.otherwise([](const auto&) { return FakeResponse{404, R"({"status":"nope"})"}; });
  HttpClient client;
  auto any = client.get(server.base_url() + "/", {1s});
  ASSERT_TRUE(any);
  EXPECT_EQ(any->status, 404);
  EXPECT_EQ(any->body, R"({"status":"nope"})");
  EXPECT_FALSE(client.get(server.base_url() + "/", {1s, true}));
}

TEST(HttpClient, TimeOutCoversASlowBody) {
  FakeHttpServer server;
  server.otherwise([](const auto&) {
    FakeResponse r{200, std::string(100, 'x')};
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
  int port;
  {
    FakeHttpServer gone;
    port = gone.port();
  }
  HttpClient client;
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(client.get("http://127.0.0.1:" + std::to_string(port) + "/", {2s}));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
}

}  // namespace
}  // namespace zvn
