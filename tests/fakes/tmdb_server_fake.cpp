/*
 * Runs a fake TMDB over loopback HTTP. Every request reaches answer(), which first builds a canned
 * reply and then applies test-controlled holds, failures and delays. canned() serves a one-colour
 * PNG for paths under /t/p/, search and movie JSON from tables filled by the setters, and TMDB's
 * 404 body for anything else. The setters, the destructor and the server's handler threads share
 * all of this state under the one mutex_. Held searches park on the released_ condition variable
 * until release_search or destruction wakes them. The static builders give tests records in TMDB's
 * shape to pass to the setters.
 */
#include "fakes/tmdb_server_fake.hpp"

#include <png.h>

#include <algorithm>
#include <functional>
#include <stdexcept>

#include "fakes/tmdb_fake.hpp"

namespace zvn::gui {

// ---- PNG ----

std::string png_image(int width, int height, std::uint32_t rgb) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info) throw std::runtime_error("libpng cannot start");
  std::string out;
  // After this point libpng reports errors by jumping back here, so the struct is freed and the
  // error becomes an exception instead.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    throw std::runtime_error("libpng failed to write an image");
  }
  // Encoded bytes are appended to `out` through the io pointer rather than written to a file. No
  // flush callback is needed for an in-memory string.
  png_set_write_fn(
      png, &out,
      [](png_structp p, png_bytep data, png_size_t size) {
        static_cast<std::string*>(png_get_io_ptr(p))->append(reinterpret_cast<const char*>(data), size);
      },
      nullptr);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  // Builds one row of 8-bit RGB triples and writes it `height` times. For example, rgb 0x336699
  // gives bytes 0x33, 0x66, 0x99 for every pixel.
  std::vector<png_byte> row(static_cast<std::size_t>(width) * 3);
  for (int x = 0; x < width; ++x) {
    row[x * 3] = static_cast<png_byte>(rgb >> 16);
    row[x * 3 + 1] = static_cast<png_byte>(rgb >> 8);
    row[x * 3 + 2] = static_cast<png_byte>(rgb);
  }
  for (int y = 0; y < height; ++y) png_write_row(png, row.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

// ---- FakeTmdb ----

namespace {

test::FakeResponse json_answer(const Json& body, int status = 200) { return {status, body.dump()}; }

// Mirrors TMDB's own "not found" body (status_code 34) with HTTP 404.
test::FakeResponse not_found() {
  return json_answer({{"success", false},
                      {"status_code", 34},
                      {"status_message", "The resource you requested could not be found."}},
                     404);
}

// Accepts only unsigned decimal digits, so a sign, a space or an empty string is refused. The
// limit of 19 digits keeps std::stoull below the 64-bit maximum, which has 20 digits. "007" reads
// as 7.
std::optional<std::uint64_t> number(const std::string& text) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 19) {
    return std::nullopt;
  }
  return std::stoull(text);
}

}  // namespace

FakeTmdb::FakeTmdb() {
  // Registers answer() as the handler for every request. Because server_ is the last member, it is
  // destroyed first, while the state this handler touches still exists.
  server_.otherwise([this](const test::RecordedRequest& request) { return answer(request); });
}

// Wakes any held searches so their handler threads can return before server_ is torn down.
FakeTmdb::~FakeTmdb() {
  {
    std::lock_guard lock(mutex_);
    closing_ = true;
  }
  released_.notify_all();
}

// Matches the decoded query exactly, so only searches that arrive later with that query block.
void FakeTmdb::hold_search(const std::string& query) {
  std::lock_guard lock(mutex_);
  held_searches_.insert(query);
}

// Notifies outside the lock. Every waiter rechecks only its own query, so releasing one query
// leaves the others held. Releasing a query that was never held does nothing.
void FakeTmdb::release_search(const std::string& query) {
  {
    std::lock_guard lock(mutex_);
    held_searches_.erase(query);
  }
  released_.notify_all();
}

void FakeTmdb::set_search(Json body) {
  std::lock_guard lock(mutex_);
  search_ = std::move(body);
}

// Takes precedence over the body set for all queries.
void FakeTmdb::set_search(const std::string& query, Json body) {
  std::lock_guard lock(mutex_);
  searches_[query] = std::move(body);
}

void FakeTmdb::set_search_delay(const std::string& query, std::chrono::milliseconds delay) {
  std::lock_guard lock(mutex_);
  search_delays_[query] = delay;
}

void FakeTmdb::set_movie(std::uint64_t id, Json body) {
  std::lock_guard lock(mutex_);
  movies_[id] = std::move(body);
}

void FakeTmdb::set_images(std::uint64_t id, Json body) {
  std::lock_guard lock(mutex_);
  images_[id] = std::move(body);
}

void FakeTmdb::set_image_size(int width, int height) {
  std::lock_guard lock(mutex_);
  image_width_ = width;
  image_height_ = height;
}

void FakeTmdb::set_api_delay(std::chrono::milliseconds delay) {
  std::lock_guard lock(mutex_);
  api_delay_ = delay;
}

void FakeTmdb::set_api_failure(std::optional<int> status) {
  std::lock_guard lock(mutex_);
  api_failure_ = status;
}

// Calls canned() before taking the lock, because canned() locks the same non-recursive mutex
// itself.
test::FakeResponse FakeTmdb::answer(const test::RecordedRequest& request) {
  test::FakeResponse out = canned(request);
  std::unique_lock lock(mutex_);
  if (request.path == "/3/search/movie") {
    const std::string query = query_value(request, "query");
    // Blocks this handler thread until the query is no longer held or the fake is closing. A
    // search without a query parameter waits under the key "<absent>".
    released_.wait(lock, [&] { return closing_ || held_searches_.count(query) == 0; });
  }
  // Only API paths are affected, so images under /t/p/ are never failed or delayed here. A failure
  // replaces the whole canned reply, its delay included.
  if (request.path.rfind("/3/", 0) == 0) {
    if (api_failure_) {
      out = json_answer({{"success", false}, {"status_code", 11}, {"status_message", "Internal error."}},
                        *api_failure_);
    }
    // A search's own delay stays when it is the longer one.
    out.delay = std::max(out.delay, api_delay_);
  }
  return out;
}

test::FakeResponse FakeTmdb::canned(const test::RecordedRequest& request) {
  if (request.method != "GET") return not_found();
  const std::string& path = request.path;
  std::lock_guard lock(mutex_);
  // Masking each channel to 0x7f and then setting 0x30 keeps every channel between 0x30 and 0x7f.
  // Images therefore differ by path but are never black or bright.
  if (path.rfind("/t/p/", 0) == 0) {
    // A colour per path, so that different images look different.
    std::uint32_t rgb = static_cast<std::uint32_t>(std::hash<std::string>{}(path)) & 0x7f7f7f;
    return {200, png_image(image_width_, image_height_, rgb | 0x303030), "image/png"};
  }
  if (path == "/3/search/movie") {
    const std::string query = query_value(request, "query");
    auto it = searches_.find(query);
    // Uses the exact query's body if there is one, then the body set for all searches, then an
    // empty result page.
    test::FakeResponse out = it != searches_.end() ? json_answer(it->second)
                             : search_                 ? json_answer(*search_)
                                                       : json_answer(search_answer({}));
    // The per-query delay applies whichever body was chosen.
    auto delay = search_delays_.find(query);
    if (delay != search_delays_.end()) out.delay = delay->second;
    return out;
  }
  const std::string movie = "/3/movie/";
  if (path.rfind(movie, 0) == 0) {
    std::string rest = path.substr(movie.size());
    const std::string images = "/images";
    // "/3/movie/603/images" has its suffix stripped to "603" and is looked up in images_, while
    // "/3/movie/603" looks in movies_. A rest of just "images" is not longer than the suffix, is
    // kept whole and fails the number check. Other sub-paths and unknown ids fall through to the
    // 404.
    bool wants_images = rest.size() > images.size() && rest.compare(rest.size() - images.size(), images.size(), images) == 0;
    if (wants_images) rest.resize(rest.size() - images.size());
    auto id = number(rest);
    if (!id) return not_found();
    auto& table = wants_images ? images_ : movies_;
    auto it = table.find(*id);
    if (it != table.end()) return json_answer(it->second);
  }
  return not_found();
}

// Matches paths that start with `prefix`, in the order the server returns them.
std::vector<test::RecordedRequest> FakeTmdb::requests_to(const std::string& prefix) const {
  std::vector<test::RecordedRequest> out;
  for (auto& r : server_.requests()) {
    if (r.path.rfind(prefix, 0) == 0) out.push_back(r);
  }
  return out;
}

std::string FakeTmdb::query_value(const test::RecordedRequest& request, const std::string& name) {
  return test::query_value(request, name);
}

Json FakeTmdb::search_result(std::uint64_t id, const std::string& title, const std::string& release_date,
                             double vote_average, const std::optional<std::string>& poster_path) {
  return Json{{"id", id},
              {"title", title},
              {"release_date", release_date},
              {"poster_path", poster_path ? Json(*poster_path) : Json(nullptr)},
              {"overview", ""},
              {"vote_average", vote_average}};
}

Json FakeTmdb::search_answer(const std::vector<Json>& results) {
  // total_pages is 0 for no results and 1 otherwise, matching the single page served.
  return Json{{"page", 1},
              {"results", results},
              {"total_pages", results.empty() ? 0 : 1},
              {"total_results", results.size()}};
}

Json FakeTmdb::movie_details(std::uint64_t id, const std::string& title, const std::string& release_date,
                             const std::string& overview, std::uint32_t runtime,
                             const std::vector<std::string>& genres, const std::string& director,
                             const std::vector<std::string>& cast, double vote_average,
                             const std::optional<std::string>& poster_path) {
  Json genre_list = Json::array();
  // Genre ids start at 100 and cast ids at 1000, with `order` following the cast vector. The
  // credits object is nested as append_to_response=credits would return it.
  for (std::size_t i = 0; i < genres.size(); ++i) genre_list.push_back({{"id", 100 + i}, {"name", genres[i]}});
  Json cast_list = Json::array();
  for (std::size_t i = 0; i < cast.size(); ++i) {
    cast_list.push_back({{"id", 1000 + i}, {"name", cast[i]}, {"character", ""}, {"order", i}});
  }
  Json crew = Json::array();
  // Adds a crew entry only for a non-empty director, so an empty name yields an empty crew list.
  if (!director.empty()) crew.push_back({{"id", 1}, {"name", director}, {"job", "Director"}, {"department", "Directing"}});
  return Json{{"id", id},
              {"title", title},
              {"release_date", release_date},
              {"overview", overview},
              {"runtime", runtime},
              {"genres", genre_list},
              {"vote_average", vote_average},
              {"poster_path", poster_path ? Json(*poster_path) : Json(nullptr)},
              {"credits", {{"cast", cast_list}, {"crew", crew}}}};
}

Json FakeTmdb::images_answer(std::uint64_t id, const std::vector<std::string>& poster_paths,
                             const std::vector<std::string>& backdrop_paths) {
  auto list = [](const std::vector<std::string>& paths, int width, int height) {
    Json out = Json::array();
    for (const auto& p : paths) {
      out.push_back({{"file_path", p}, {"width", width}, {"height", height}, {"vote_average", 5.0}, {"vote_count", 1}});
    }
    return out;
  };
  // Posters are reported as 500 x 750 and backdrops as 1280 x 720, each with the same vote fields.
  return Json{{"id", id}, {"posters", list(poster_paths, 500, 750)}, {"backdrops", list(backdrop_paths, 1280, 720)}};
}

}  // namespace zvn::gui
