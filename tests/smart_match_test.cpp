/*
 * Drives the smart_match_filename command end to end against a temporary corrections database and
 * a loopback fake model server. A saved correction for the exact stem answers first, with
 * confidence 99. Otherwise the file-name analysis scores the stem, and only a score of 59 or less
 * sends the stem to the model. A usable model reply gives confidence 80 with source ollama. The
 * other paths answer with the analysis result and source regex. Answers are compared as dumped
 * text, so every field value has to match exactly.
 */
#include "smart_match.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "corrections.hpp"
#include "fakes/model_server_fake.hpp"
#include "test_support.hpp"

namespace zvn {
namespace {

using namespace std::chrono_literals;
using test::call_command_value;
using test::FakeHttpServer;
using test::ScopedEnv;
using test::TempDir;

// The four answer fields as the command reports them; the year is text here, empty when none was
// found.
Json expected_result(const std::string& title, const std::string& year, int confidence, const std::string& source) {
  Json j = Json::object();
  j["title"] = title;
  j["year"] = year;
  j["confidence"] = confidence;
  j["source"] = source;
  return j;
}

// The corrections database lives in a temporary folder and the model server
// is a loopback fake (or a port on which nothing listens), never a real one.
class SmartMatchTest : public ::testing::Test {
 protected:
  TempDir dir;
  // Unsets the model switch for each test and restores the old value afterwards, so the host
  // environment cannot turn the model off.
  ScopedEnv disable{"ZVN_DISABLE_OLLAMA", std::nullopt};
  // A port with no listener, for the case where no server answers.
  test::ClosedPort closed;
  FakeHttpServer server;
  // Declared after dir and server, which point_at and base_url need already built.
  AppHandle app = point_at(server.base_url());

  AppHandle point_at(const std::string& base) {
    AppHandle a = test::test_app(dir);
    a.endpoints.model_server_base = base;
    return a;
  }
  std::string match(const std::string& stem) { return match_with(app, stem); }
  // Sends the stem through the command dispatcher, waits for the answer and returns its text,
  // which is the JSON answer on success.
  static std::string match_with(const AppHandle& a, const std::string& stem) {
    Json args = Json::object();
    args["stem"] = stem;
    auto out = call_command_value("smart_match_filename", args, a);
    EXPECT_TRUE(out.ok) << out.text;
    return out.text;
  }
};

// The cases fit 30 plus 70 times the surviving share, rounded and capped at 100. For example, 9 of
// 20 gives 30 + 31.5, rounded to 62, and 42 of 100 gives 59.4, so 59. A zero-length stem gives 30
// with no title and 100 with one.
TEST(SmartMatchScore, ShareOfTheStemThatSurvives) {
  struct Case {
    std::size_t title, stem;
    int confidence;
  };
  const Case cases[] = {{8, 20, 58},   {9, 20, 62},   {15, 20, 83}, {20, 20, 100}, {42, 100, 59},
                        {43, 100, 60}, {0, 20, 30},   {0, 0, 30},   {1, 0, 100},   {25, 20, 100}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.title) + "/" + std::to_string(c.stem));
    EXPECT_EQ(analysis_confidence(c.title, c.stem), c.confidence);
  }
}

TEST_F(SmartMatchTest, CorrectionAnswersBeforeEverythingElse) {
  test::serve_models(server, {"llama3.2"}, R"({"title":"Wrong"})");
  const std::string& db = app.corrections_file;
  // Corrections are keyed by the exact stem; the empty stem and a stem of only dots and
  // underscores can be stored too.
  ASSERT_TRUE(save_correction(db, "The.Matrix.1999.1080p", 603));
  ASSERT_TRUE(save_correction(db, "Heat.1995", 949));
  ASSERT_TRUE(save_correction(db, ". A_B.", 5));
  ASSERT_TRUE(save_correction(db, "", 1));
  struct Case {
    std::string stem;
    std::string title;
    std::string source;
  };
  // The title for a correction is the stem with its dots turned to spaces and trimmed;
  // underscores, the year and tags stay.
  const Case cases[] = {
      {"The.Matrix.1999.1080p", "The Matrix 1999 1080p", "correction_table:603"},
      {". A_B.", "A_B", "correction_table:5"},
      {"", "", "correction_table:1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stem);
    EXPECT_EQ(match(c.stem), expected_result(c.title, "", 99, c.source).dump());
  }
  // The empty stem alone would score 30 and ask the model.
  EXPECT_EQ(server.request_count(), 0u);
  // Matching is exact, so a change of case or a trailing space misses the correction.
  for (const char* other : {"heat.1995", "Heat.1995 "}) {
    SCOPED_TRACE(other);
    EXPECT_NE(parse_body(match(other))->at("confidence"), 99);
  }
}

TEST_F(SmartMatchTest, ModelOnlyAtFiftyNineOrLess) {
  test::serve_models(server, {"llama3.2"}, R"({"title":"From the model"})");
  const Json model = expected_result("From the model", "", 80, "ollama");
  struct Case {
    const char* stem;
    Json expected;
  };
  const Case cases[] = {
      {"Alien", expected_result("Alien", "", 100, "regex")},
      {"Amelie.2001.ts", expected_result("Amelie", "2001", 60, "regex")},  // 6 of 14 bytes
      {"Sicario.2015.720p", model},                                        // 7 of 17 bytes: 59
      {"The.Matrix.1999.1080p.BluRay.x264-GROUP", model},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stem);
    // Counting generate requests before and after the call shows whether this stem reached the
    // model.
    const auto before = test::requests_to(server, "/api/generate").size();
    EXPECT_EQ(match(c.stem), c.expected.dump());
    const bool asked = test::requests_to(server, "/api/generate").size() > before;
    EXPECT_EQ(asked, c.expected["source"] == "ollama");
  }
  // With the switch set, even a score of 48 is answered by the analysis.
  ScopedEnv off{"ZVN_DISABLE_OLLAMA", "1"};
  // 10 of 39 bytes survive.
  EXPECT_EQ(match("The.Matrix.1999.1080p.BluRay.x264-GROUP"),
            expected_result("The Matrix", "1999", 48, "regex").dump());
}

// Even an empty value or "0" turns the model off. Once the variable is unset the model is asked,
// and the two requests fit one model-list request and one generate request.
TEST_F(SmartMatchTest, DisableSwitchIsReadOnEveryCall) {
  test::serve_models(server, {"llama3.2"}, R"({"title":"Heat","year":"1995"})");
  const Json fallback = expected_result("", "", 30, "regex");
  {
    ScopedEnv off{"ZVN_DISABLE_OLLAMA", ""};
    EXPECT_EQ(match(""), fallback.dump());
  }
  {
    ScopedEnv off{"ZVN_DISABLE_OLLAMA", "0"};
    EXPECT_EQ(match(""), fallback.dump());
  }
  EXPECT_EQ(server.request_count(), 0u);
  EXPECT_EQ(match(""), expected_result("Heat", "1995", 80, "ollama").dump());
  EXPECT_EQ(server.request_count(), 2u);
}

TEST_F(SmartMatchTest, NoServerAnswersAtOnce) {
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(match_with(point_at(closed.base_url()), ""), expected_result("", "", 30, "regex").dump());
  // Well before the model list's 2 s time-out, with room for a loaded machine.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1500ms);
}

// The chosen model is the first listed name that starts with the preferred prefix, compared
// case-sensitively, or else the first name listed; "llama3" alone does not match the prefix.
TEST_F(SmartMatchTest, ModelChoiceAndPrompt) {
  struct Case {
    const char* name;
    std::vector<std::string> models;
    std::string chosen;
  };
  const Case cases[] = {
      {"first with the prefix", {"alpha", "llama3.2:1b", "llama3.2"}, "llama3.2:1b"},
      {"prefix is case-sensitive", {"Llama3.2", "beta"}, "Llama3.2"},
      {"no prefix: the first", {"mistral", "llama3"}, "mistral"},
  };
  // The whole year-led stem is cut by the analysis, so it scores 30.
  const std::string stem = "2001\t\"Odyssey\" \\ \xc3\xa9t\xc3\xa9 {}";
  // The stem's tab, quotes, backslash and non-ASCII bytes check that the prompt carries the stem
  // unchanged and that the body is escaped exactly as the library's dump escapes it.
  const std::string prompt =
      "Extract movie title and year from this filename. Reply JSON only: {\"title\":\"...\",\"year\":\"...\"}\n"
      "Filename: " +
      stem;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeHttpServer fake;
    test::serve_models(fake, c.models, R"({"title":"2001: A Space Odyssey","year":"1968"})");
    EXPECT_EQ(match_with(point_at(fake.base_url()), stem),
              expected_result("2001: A Space Odyssey", "1968", 80, "ollama").dump());
    auto sent = test::requests_to(fake, "/api/generate");
    ASSERT_EQ(sent.size(), 1u);
    Json body = Json::object();
    body["model"] = c.chosen;
    body["prompt"] = prompt;
    body["stream"] = false;
    // The request body must match byte for byte, with model, prompt and stream in this order.
    EXPECT_EQ(sent[0].body, body.dump());
  }
}

TEST_F(SmartMatchTest, ReplyIsReadOrFallsBack) {
  const Json fallback = expected_result("", "", 30, "regex");
  struct Case {
    const char* name;
    std::string reply;
    Json expected;
  };
  // Surrounding prose and a code fence are ignored, and values are kept as sent. The title must be
  // a non-empty string given once, and the year a string, null or absent. A brace out of order,
  // two objects or braces holding text that is not JSON all fall back.
  const std::vector<Case> cases = {
      {"prose and a code fence", "Here it is:\n```json\n{\"title\": \"Heat\", \"year\": \"1995\"}\n```\nEnjoy!",
       expected_result("Heat", "1995", 80, "ollama")},
      {"other keys skipped", R"({"title":"Heat","confidence":0.9,"meta":{"a":[1,{}]},"year":"1995"})",
       expected_result("Heat", "1995", 80, "ollama")},
      {"no year key", R"({"title":"Heat"})", expected_result("Heat", "", 80, "ollama")},
      {"year null", R"({"title":"Heat","year":null})", expected_result("Heat", "", 80, "ollama")},
      {"year unchecked", R"({"title":"Heat","year":"TBA"})", expected_result("Heat", "TBA", 80, "ollama")},
      {"title untouched", R"({"title":" ","year":"95"})", expected_result(" ", "95", 80, "ollama")},
      {"title with dots kept", "  {\"title\":\"Dr.Strangelove \"}  ",
       expected_result("Dr.Strangelove ", "", 80, "ollama")},
      {"year as a number", R"({"title":"Heat","year":1995})", fallback},
      {"empty title", R"({"title":"","year":"1995"})", fallback},
      {"null title", R"({"title":null,"year":"1995"})", fallback},
      {"no title", R"({"year":"1995"})", fallback},
      {"title twice", R"({"title":"A","title":"A"})", fallback},
      {"closing brace before the only opening one", "} then {\"title\":\"Heat\"", fallback},
      {"two objects", R"({"title":"A"} {"title":"B"})", fallback},
      {"no object", "I cannot tell.", fallback},
      {"empty reply", "", fallback},
      {"not JSON inside the braces", "{title: Heat}", fallback},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeHttpServer fake;
    test::serve_models(fake, {"llama3.2"}, c.reply);
    // The empty stem scores 30, so every reply here is asked for.
    EXPECT_EQ(match_with(point_at(fake.base_url()), ""), c.expected.dump());
  }
}

TEST_F(SmartMatchTest, ServerFailuresFallBack) {
  struct Case {
    const char* name;
    int tags_status;
    std::string tags;
    int generate_status;
    std::string generate;
    std::size_t generate_requests;
  };
  const std::string reply = test::generate_body(R"({"title":"Heat"})");
  const std::vector<Case> cases = {
      {"empty model list", 200, test::tags_body({}), 200, reply, 0},
      {"model list of another shape", 200, R"({"models":[{"model":"x"}]})", 200, reply, 0},
      {"error answer to generate", 200, test::tags_body({"llama3.2"}), 404, R"({"error":"model not found"})", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeHttpServer fake;
    // The handlers capture the case by reference; the fake is built and destroyed within each
    // iteration, so they do not outlive it.
    fake.on("GET", "/api/tags", [&](const test::RecordedRequest&) { return test::FakeResponse{c.tags_status, c.tags}; });
    fake.on("POST", "/api/generate",
            [&](const test::RecordedRequest&) { return test::FakeResponse{c.generate_status, c.generate}; });
    EXPECT_EQ(match_with(point_at(fake.base_url()), ""), expected_result("", "", 30, "regex").dump());
    // An empty model list, or one of another shape, ends the attempt before any generate request;
    // an error status from generate falls back after one request.
    EXPECT_EQ(test::requests_to(fake, "/api/generate").size(), c.generate_requests);
  }
}

}  // namespace
}  // namespace zvn
