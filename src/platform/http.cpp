/*
 * Runs HTTP GET and POST requests over one libcurl easy handle per client, calling libcurl only
 * through the loaded function table. get and post reset the handle and set the URL and method.
 * perform then adds the time-out, the body callback and the size bound, runs the transfer, and
 * turns the status, the size and any curl error into a Result. on_body gets the body in chunks
 * through a Transfer on perform's stack and records any refusal in it for perform to report.
 */
#include "platform/http.hpp"

#include <algorithm>
#include <cstdint>
#include <mutex>

#include "platform/curl_library.hpp"
#include "platform/fatal.hpp"

namespace zvn {
namespace {

struct Transfer {
  CURL* curl;
  // Refers to the caller's options and is valid only while perform runs.
  const HttpRequestOptions& options;
  bool refused_status = false;
  bool too_long = false;
  std::string body;
};

bool success_status(long status) { return status >= 200 && status <= 299; }

// Returning fewer bytes than n (here 0) makes libcurl abort the transfer with a write error. The
// flags set before that return tell perform which reason to report.
size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  if (t->options.require_success) {
    long status = 0;
    curl_library().easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &status);
    if (!success_status(status)) {
      t->refused_status = true;
      return 0;  // stop reading
    }
  }
  if (t->options.body == BodyUse::discard) return n;
  // Subtracting from max_body cannot overflow, and body never exceeds max_body. Example: max_body
  // 10, body 8 and n 3 gives 3 > 2, so too_long is set.
  if (n > t->options.max_body - t->body.size()) {
    t->too_long = true;
    return 0;  // stop reading
  }
  t->body.append(data, n);
  return n;
}

// Example: "a b/c" becomes "a+b%2Fc"; '/' is 0x2F, so hex[2] and hex[15] are used.
void append_encoded(std::string& out, std::string_view text) {
  static constexpr char hex[] = "0123456789ABCDEF";
  for (unsigned char c : text) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '*' || c == '-' ||
        c == '.' || c == '_') {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
}

}  // namespace

HttpClient::HttpClient() {
  static std::once_flag once;
  // libcurl's global setup runs once per process, before the first easy handle is made, on
  // whichever thread builds the first client.
  std::call_once(once, [] { curl_library().global_init(CURL_GLOBAL_DEFAULT); });
  curl_ = curl_library().easy_init();
  if (!curl_) fatal("unable to create an HTTP client");
}

HttpClient::~HttpClient() { curl_library().easy_cleanup(static_cast<CURL*>(curl_)); }

Result<HttpResponse> HttpClient::get(const std::string& url, const HttpRequestOptions& options) {
  CURL* c = static_cast<CURL*>(curl_);
  curl_library().easy_reset(c);
  curl_library().easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_library().easy_setopt(c, CURLOPT_HTTPGET, 1L);
  return perform(options);
}

Result<HttpResponse> HttpClient::post(const std::string& url, std::string_view body, std::string_view content_type,
                                      const HttpRequestOptions& options) {
  CURL* c = static_cast<CURL*>(curl_);
  curl_library().easy_reset(c);
  curl_library().easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_library().easy_setopt(c, CURLOPT_POST, 1L);
  // libcurl does not copy POSTFIELDS, so the body must stay valid until perform returns, and it
  // does because perform runs inside post.
  curl_library().easy_setopt(c, CURLOPT_POSTFIELDS, body.data());
  curl_library().easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  std::string type = "Content-Type: " + std::string(content_type);
  curl_slist* headers = curl_library().slist_append(nullptr, type.c_str());
  // Suppress curl's own "Expect: 100-continue" on larger bodies.
  headers = curl_library().slist_append(headers, "Expect:");
  curl_library().easy_setopt(c, CURLOPT_HTTPHEADER, headers);
  auto result = perform(options);
  // The header list is detached from the handle before it is freed, so the handle never holds a
  // freed pointer.
  curl_library().easy_setopt(c, CURLOPT_HTTPHEADER, nullptr);
  curl_library().slist_free_all(headers);
  return result;
}

Result<HttpResponse> HttpClient::perform(const HttpRequestOptions& options) {
  CURL* c = static_cast<CURL*>(curl_);
  Transfer transfer{c, options, false, false, {}};
  char error[CURL_ERROR_SIZE] = {0};
  // In curl a time-out of 0 means none at all, so zero or negative values become 1 ms.
  long timeout_ms = std::max<long>(1, static_cast<long>(options.timeout.count()));
  curl_library().easy_setopt(c, CURLOPT_TIMEOUT_MS, timeout_ms);
  curl_library().easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_library().easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
  curl_library().easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
  curl_library().easy_setopt(c, CURLOPT_ERRORBUFFER, error);
  // An announced length above the bound fails before any of the body comes.
  if (options.body == BodyUse::keep) {
    // curl_off_t is a signed 64-bit type, so a larger max_body is clamped.
    const auto bound = std::min<std::size_t>(options.max_body, static_cast<std::size_t>(INT64_MAX));
    curl_library().easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(bound));
  }
  CURLcode code = curl_library().easy_perform(c);
  // The error buffer is on perform's stack, so the handle must drop it before perform returns.
  curl_library().easy_setopt(c, CURLOPT_ERRORBUFFER, nullptr);
  HttpResponse response;
  curl_library().easy_getinfo(c, CURLINFO_RESPONSE_CODE, &response.status);
  // refused_status covers a bad status seen while body bytes arrived. The second test covers a
  // response without a body, where on_body never ran.
  if (transfer.refused_status || (code == CURLE_OK && options.require_success && !success_status(response.status))) {
    return fail("HTTP status " + std::to_string(response.status));
  }
  if (transfer.too_long || code == CURLE_FILESIZE_EXCEEDED) {
    return fail("response body longer than " + std::to_string(options.max_body) + " bytes");
  }
  if (code != CURLE_OK) {
    return fail(std::string(curl_library().easy_strerror(code)) + (error[0] ? std::string(": ") + error : ""));
  }
  response.body = std::move(transfer.body);
  return response;
}

std::string form_urlencode(std::span<const QueryPair> pairs) {
  std::string out;
  for (const auto& [name, value] : pairs) {
    if (!out.empty()) out += '&';
    append_encoded(out, name);
    out += '=';
    append_encoded(out, value);
  }
  return out;
}

}  // namespace zvn
