// A whole TMDB on 127.0.0.1 for the GUI tests, and the PNG images it serves.
#pragma once

#include <chrono>
#include <cstdint>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fakes/http_fake.hpp"

namespace zvn::gui {

using Json = nlohmann::json;

// TMDB on 127.0.0.1: canned answers by path, PNG images under /t/p/, every
// request recorded. Unset answers are TMDB's own "not found" (404); a search
// without an answer finds nothing.
class FakeTmdb {
 public:
  FakeTmdb();
  ~FakeTmdb();

  // GET /3/search/movie: `body` for every query without an answer of its own.
  void set_search(Json body);
  // ... or for this `query` parameter exactly.
  void set_search(const std::string& query, Json body);
  // Searches for this `query` answer only after `delay`.
  void set_search_delay(const std::string& query, std::chrono::milliseconds delay);
  // Searches for this `query` wait until it is released (or the fake ends),
  // however long the test takes to get there.
  void hold_search(const std::string& query);
  void release_search(const std::string& query);
  // GET /3/movie/{id} (asked with append_to_response=credits; put "credits"
  // into `body`).
  void set_movie(std::uint64_t id, Json body);
  // GET /3/movie/{id}/images.
  void set_images(std::uint64_t id, Json body);
  // Every GET under /t/p/ answers a PNG of this size in one colour picked from
  // the path (default 200 x 300).
  void set_image_size(int width, int height);
  // Every API request (under /3/) waits at least this long before its answer.
  void set_api_delay(std::chrono::milliseconds delay);
  // Every API request is answered with this HTTP status and TMDB's error
  // body; none: the canned answers again.
  void set_api_failure(std::optional<int> status);

  std::string base_url() const { return server_.base_url(); }
  std::string api_base() const { return server_.base_url() + "/3"; }
  std::string image_base() const { return server_.base_url() + "/t/p"; }

  std::vector<test::RecordedRequest> requests() const { return server_.requests(); }
  // Requests whose path begins with `prefix` ("/3/search/movie", "/t/p/").
  std::vector<test::RecordedRequest> requests_to(const std::string& prefix) const;
  // A decoded query parameter of a request; "<absent>" when it has none.
  static std::string query_value(const test::RecordedRequest& request, const std::string& name);

  // Records in TMDB's own shape.
  static Json search_result(std::uint64_t id, const std::string& title, const std::string& release_date,
                            double vote_average = 7.5, const std::optional<std::string>& poster_path = std::nullopt);
  static Json search_answer(const std::vector<Json>& results);
  static Json movie_details(std::uint64_t id, const std::string& title, const std::string& release_date,
                            const std::string& overview, std::uint32_t runtime,
                            const std::vector<std::string>& genres, const std::string& director,
                            const std::vector<std::string>& cast, double vote_average = 7.5,
                            const std::optional<std::string>& poster_path = std::nullopt);
  static Json images_answer(std::uint64_t id, const std::vector<std::string>& poster_paths,
                            const std::vector<std::string>& backdrop_paths);

 private:
  test::FakeResponse answer(const test::RecordedRequest& request);
  test::FakeResponse canned(const test::RecordedRequest& request);

  mutable std::mutex mutex_;
  std::optional<Json> search_;
  std::map<std::string, Json> searches_;
  std::map<std::string, std::chrono::milliseconds> search_delays_;
  std::set<std::string> held_searches_;
  std::condition_variable released_;
  bool closing_ = false;
  std::map<std::uint64_t, Json> movies_;
  std::map<std::uint64_t, Json> images_;
  int image_width_ = 200;
  int image_height_ = 300;
  std::chrono::milliseconds api_delay_{0};
  std::optional<int> api_failure_;
  // Last, so that it stops, and its handlers end, before the rest goes.
  test::FakeHttpServer server_;
};

// A PNG of one colour.
std::string png_image(int width, int height, std::uint32_t rgb);

}  // namespace zvn::gui
