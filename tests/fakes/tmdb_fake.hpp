// Helpers for tests against a loopback fake TMDB.
#pragma once

#include <map>
#include <string>

#include "app.hpp"
#include "fakes/http_fake.hpp"
#include "platform/json_read.hpp"

namespace zvn::test {

// Points the API, image, model-server and crash endpoints at the one loopback server, each under
// its own path prefix (/3, /t/p, /model, /crash), so the fake can tell them apart by path.
inline Endpoints fake_tmdb_endpoints(const FakeHttpServer& server) {
  Endpoints e;
  e.tmdb_api_base = server.base_url() + "/3";
  e.tmdb_image_base = server.base_url() + "/t/p";
  // Nothing here may reach a real service.
  e.model_server_base = server.base_url() + "/model";
  e.crash_endpoint = server.base_url() + "/crash";
  return e;
}

// The decoded query pairs of a recorded request ('+' and %XX undone).
inline std::multimap<std::string, std::string> query_pairs(const RecordedRequest& r) {
  // Turns '+' into a space and "%XX" into one byte read as hex. A '%' in the last two positions
  // has no two characters after it and is kept as it is.
  auto decode = [](const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
      if (s[i] == '+') {
        out += ' ';
      } else if (s[i] == '%' && i + 2 < s.size()) {
        out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
        i += 2;
      } else {
        out += s[i];
      }
    }
    return out;
  };
  std::multimap<std::string, std::string> out;
  std::size_t start = 0;
  // Splits on '&' and then on the first '='. A piece without '=' gets an empty value, and a
  // trailing '&' adds an empty key. For example, "q=a+b&x" gives {q: "a b"} and {x: ""}, and an
  // empty query gives no pairs.
  while (start <= r.query.size() && !r.query.empty()) {
    auto end = r.query.find('&', start);
    if (end == std::string::npos) end = r.query.size();
    auto piece = r.query.substr(start, end - start);
    auto eq = piece.find('=');
    out.emplace(decode(piece.substr(0, eq)), eq == std::string::npos ? "" : decode(piece.substr(eq + 1)));
    start = end + 1;
  }
  return out;
}

// Returns one value stored under `name`. The "<absent>" marker lets a test tell a missing
// parameter from an empty one.
inline std::string query_value(const RecordedRequest& r, const std::string& name) {
  auto pairs = query_pairs(r);
  auto it = pairs.find(name);
  return it == pairs.end() ? std::string("<absent>") : it->second;
}

inline FakeResponse json_response(const Json& body, int status = 200) { return FakeResponse{status, body.dump()}; }

}  // namespace zvn::test
