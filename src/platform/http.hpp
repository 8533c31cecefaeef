// A small HTTP client over libcurl: one connection pool per client, a total
// time-out per request covering connect, send, head and body.
#pragma once

#include <chrono>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "platform/result.hpp"

namespace zvn {

struct HttpResponse {
  long status = 0;
  std::string body;
};

// Far above any answer the program asks for; a longer body is no answer.
inline constexpr std::size_t MAX_RESPONSE_BODY = std::size_t{8} << 20;

// What becomes of the response body.
enum class BodyUse {
  keep,     // kept whole; a body longer than `max_body` fails the request
  discard,  // read and dropped (only the status counts)
};

struct HttpRequestOptions {
  std::chrono::milliseconds timeout{10000};
  // When set, a status outside 200..299 fails and the body is not read.
  bool require_success = false;
  BodyUse body = BodyUse::keep;
  // The longest body kept. A longer one ends the transfer as soon as it
  // passes the bound (or at once, when its announced length does).
  std::size_t max_body = MAX_RESPONSE_BODY;
};

class HttpClient {
 public:
  HttpClient();
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  Result<HttpResponse> get(const std::string& url, const HttpRequestOptions& options);
  Result<HttpResponse> post(const std::string& url, std::string_view body, std::string_view content_type,
                            const HttpRequestOptions& options);

 private:
  Result<HttpResponse> perform(const HttpRequestOptions& options);
  void* curl_;
};

using QueryPair = std::pair<std::string, std::string>;

// application/x-www-form-urlencoded as the WHATWG URL Standard serialises it.
std::string form_urlencode(std::span<const QueryPair> pairs);

}  // namespace zvn
