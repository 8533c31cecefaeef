/*
 * Tests for the model server client, which drive list_models and generate_with_model through
 * run_request_blocking against a FakeHttpServer. Each handler is registered per method and path.
 * Each test checks both the parsed result and what the fake recorded: method, body and headers.
 * The cases cover how bodies are read whatever the status, strict JSON rejection, per-request
 * time-outs, the bound on answer size, and the escaping of the request body.
 */
#include "model_server.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "fakes/model_server_fake.hpp"
#include "platform/http.hpp"

namespace zvn {
namespace {

using namespace std::chrono_literals;
using test::FakeHttpServer;
using test::FakeResponse;
using test::RecordedRequest;

// Maps the models to their names and keeps nullopt apart from an empty vector, so a failed read
// and an empty list never compare equal.
std::optional<std::vector<std::string>> names_of(const std::optional<std::vector<ModelEntry>>& models) {
  if (!models) return std::nullopt;
  std::vector<std::string> out;
  for (const auto& m : *models) out.push_back(m.name);
  return out;
}

// The status code never decides the outcome; only the body does. Unknown keys are skipped, but a
// duplicate key, trailing content, a wrong type or a missing name in any one entry makes the whole
// list nothing.
TEST(ModelList, ReadsBodyWhateverTheStatus) {
  using Names = std::optional<std::vector<std::string>>;
  struct Case {
    const char* name;
    int status;
    std::string body;
    Names expected;
  };
  // In the "array form" case, the outer array stands in for the top object, its one element is the
  // models list, and each entry is an array whose first element is the name.
  const std::vector<Case> cases = {
      {"in server order, extra keys skipped", 200,
       R"({"models":[{"name":"b","size":3,"details":{"x":[1]}},{"name":"a"}],"extra":null})",
       std::vector<std::string>{"b", "a"}},
      {"empty list is a list", 200, R"({"models":[]})", std::vector<std::string>{}},
      {"status 500 with a valid body", 500, R"({"models":[{"name":"llama3.2"}]})",
       std::vector<std::string>{"llama3.2"}},
      {"array form", 200, R"([[["m"]]])", std::vector<std::string>{"m"}},
      {"one entry without name", 200, R"({"models":[{"name":"a"},{"size":1}]})", std::nullopt},
      {"a name that is a number", 200, R"({"models":[{"name":7}]})", std::nullopt},
      {"models null", 200, R"({"models":null})", std::nullopt},
      {"models twice", 200, R"({"models":[],"models":[]})", std::nullopt},
      {"error object", 404, R"({"error":"not found"})", std::nullopt},
      {"not JSON", 200, "<html>", std::nullopt},
      {"trailing content", 200, R"({"models":[]} {})", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh server for each case, so requests() holds only this case's traffic.
    FakeHttpServer server;
    server.on("GET", "/api/tags", [&](const RecordedRequest&) { return FakeResponse{c.status, c.body}; });
    EXPECT_EQ(names_of(run_request_blocking(list_models(server.base_url()))), c.expected);
    auto requests = server.requests();
    // Exactly one request, so a bad status or body is never retried.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].body, "");
  }
}

// A port with nothing listening must fail on the refused connection rather than wait out the
// time-out.
TEST(ModelList, NoServerFailsAtOnce) {
  test::ClosedPort closed;
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(run_request_blocking(list_models(closed.base_url())));
  // Well before the list's 2 s time-out, with room for a loaded machine.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1500ms);
}

// The list gives up after 2 s; the generate request waits longer.
TEST(ModelServer, TimeOutsDifferPerRequest) {
  // The fourth field delays the answer. 3000 ms is past the list's 2 s limit, while 2500 ms for
  // generate is past 2 s too, so generate succeeding proves its limit is longer.
  FakeHttpServer server;
  server.on("GET", "/api/tags", [](const RecordedRequest&) {
    return FakeResponse{200, test::tags_body({"a"}), "application/json", 3000ms};
  });
  server.on("POST", "/api/generate", [](const RecordedRequest&) {
    return FakeResponse{200, test::generate_body("late"), "application/json", 2500ms};
  });
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(run_request_blocking(list_models(server.base_url())));
  auto elapsed = std::chrono::steady_clock::now() - start;
  // 1900 ms allows for timer slack below 2 s; the 2800 ms upper bound is still short of the 3000
  // ms delay, so the client must give up on its own.
  EXPECT_GE(elapsed, 1900ms);
  EXPECT_LT(elapsed, 2800ms);
  EXPECT_EQ(run_request_blocking(generate_with_model(server.base_url(), "a", "p")), "late");
}

TEST(Generate, SendsCompactRequestAndReadsResponse) {
  struct Case {
    const char* name;
    int status;
    std::string body;
    std::optional<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"response text unchanged", 200, R"({"model":"m","response":"  {\"title\":\"A\"} ","done":true})",
       "  {\"title\":\"A\"} "},
      {"empty response is a text", 200, R"({"response":""})", ""},
      {"status 500 with a response", 500, R"({"response":"x"})", "x"},
      {"error object", 500, R"({"error":"model 'm' not found"})", std::nullopt},
      {"response null", 200, R"({"response":null})", std::nullopt},
      {"response a number", 200, R"({"response":1})", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeHttpServer server;
    server.on("POST", "/api/generate", [&](const RecordedRequest&) { return FakeResponse{c.status, c.body}; });
    // The quotes in the prompt must arrive escaped, and "stream" is sent as false.
    EXPECT_EQ(run_request_blocking(generate_with_model(server.base_url(), "llama3.2:1b", "Say \"hi\"")),
              c.expected);
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].body, R"({"model":"llama3.2:1b","prompt":"Say \"hi\"","stream":false})");
    auto type = requests[0].headers.find("Content-Type");
    ASSERT_NE(type, requests[0].headers.end());
    EXPECT_EQ(type->second, "application/json");
    // No Expect header may be sent, so the request is never held back waiting for a 100-continue
    // reply.
    EXPECT_EQ(requests[0].headers.count("Expect"), 0u);
  }
}

TEST(ModelServer, AnAnswerLongerThanTheBoundGivesNothing) {
  // Both framings are tried: a Content-Length body and a chunked body.
  for (bool chunked : {false, true}) {
    SCOPED_TRACE(chunked ? "chunked" : "with a length");
    FakeHttpServer server;
    auto padded = [chunked](std::string body) {
      return [body, chunked](const RecordedRequest&) {
        FakeResponse r{200, body};
        // The body is padded to one byte past MAX_RESPONSE_BODY. A valid answer that is too long
        // must give nothing rather than a truncated read.
        r.padded_size = MAX_RESPONSE_BODY + 1;
        r.chunked = chunked;
        return r;
      };
    };
    server.on("GET", "/api/tags", padded(test::tags_body({"a"})));
    server.on("POST", "/api/generate", padded(test::generate_body("hi")));
    EXPECT_FALSE(run_request_blocking(list_models(server.base_url())));
    EXPECT_FALSE(run_request_blocking(generate_with_model(server.base_url(), "a", "p")));
  }
}

TEST(Generate, RequestEscapesOnlyWhatJsonNeeds) {
  auto text = write_generate_request({"m\\1", "a\"b\tc\nd\x01\x1f" "\xc3\xa9\xe2\x80\xa6/", false});
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, "{\"model\":\"m\\\\1\",\"prompt\":\"a\\\"b\\tc\\nd\\u0001\\u001f\xc3\xa9\xe2\x80\xa6/\",\"stream\":false}");
}

}  // namespace
}  // namespace zvn
