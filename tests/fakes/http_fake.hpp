// A scripted HTTP server on 127.0.0.1 for tests: answers from handlers,
// records every request, counts connections.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace zvn::test {

struct RecordedRequest {
  std::string method;
  std::string path;   // without the query
  std::string query;  // raw query string, as sent (no decoding)
  std::multimap<std::string, std::string> headers;
  std::string body;
  std::string remote_addr;
  int remote_port = 0;
};

struct FakeResponse {
  int status = 200;
  std::string body;
  std::string content_type = "application/json";
  // Wait before the response head is sent.
  std::chrono::milliseconds delay{0};
  // When set, the body is sent in pieces of `chunk_size` bytes with this
  // pause before each piece (the head goes out at once).
  std::chrono::milliseconds chunk_delay{0};
  std::size_t chunk_size = 1;
  // When larger than the body, the body goes out after this many bytes less
  // its own of white space, made while sending, with a Content-Length or,
  // when `chunked` is set, in chunks without one.
  std::size_t padded_size = 0;
  bool chunked = false;
};

using FakeHandler = std::function<FakeResponse(const RecordedRequest&)>;

class FakeHttpServer {
 public:
  FakeHttpServer();  // listens on 127.0.0.1, a free port
  ~FakeHttpServer();
  FakeHttpServer(const FakeHttpServer&) = delete;
  FakeHttpServer& operator=(const FakeHttpServer&) = delete;

  // Requests with this method and path go to the handler; others get 404.
  void on(const std::string& method, const std::string& path, FakeHandler handler);
  // A handler for every request that no `on` handler takes.
  void otherwise(FakeHandler handler);

  int port() const { return port_; }
  std::string base_url() const;  // "http://127.0.0.1:PORT"

  // Bytes of padded bodies that the server handed to its connections.
  std::size_t padded_bytes_sent() const;

  std::vector<RecordedRequest> requests() const;
  std::size_t request_count() const;
  // Distinct client connections seen (by remote address and port).
  std::size_t connection_count() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  int port_ = 0;
};

}  // namespace zvn::test
