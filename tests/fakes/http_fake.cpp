/*
 * Runs an httplib server on a loopback port with a pool of eight worker threads, and sends every
 * GET, POST, PUT and DELETE through Impl::handle. handle records each request and its peer under
 * the shared mutex, then runs the handler for the exact method and path, else the fallback, else
 * answers 404. Handlers run outside the lock, so they may block or call the server's accessors.
 * The destructor raises `stopping` before it stops the server, which cuts short every pause and
 * padded write so the worker threads can finish and be joined.
 */
#include "fakes/http_fake.hpp"

#include <httplib.h>

#include <condition_variable>
#include <set>
#include <stdexcept>
#include <thread>

namespace zvn::test {

struct FakeHttpServer::Impl {
  httplib::Server server;
  std::thread thread;
  mutable std::mutex mutex;
  std::condition_variable stop_cv;
  bool stopping = false;
  // Keyed by exact method and path; the path excludes the query, so the query never changes which
  // handler runs.
  std::map<std::pair<std::string, std::string>, FakeHandler> routes;
  FakeHandler fallback;
  std::vector<RecordedRequest> requests;
  // A keep-alive connection keeps one remote port, so the set grows once per connection rather
  // than once per request.
  std::set<std::pair<std::string, int>> peers;
  std::size_t padded_sent = 0;

  // Sleeps, but wakes at once when the server stops.
  bool pause(std::chrono::milliseconds d) {
    std::unique_lock lock(mutex);
    // wait_for with a predicate returns false only when the predicate holds, so this is true when
    // the whole delay passed and false as soon as `stopping` is set.
    return !stop_cv.wait_for(lock, d, [this] { return stopping; });
  }

  void handle(const httplib::Request& req, httplib::Response& res) {
    RecordedRequest r;
    r.method = req.method;
    r.path = req.path;
    auto q = req.target.find('?');
    if (q != std::string::npos) r.query = req.target.substr(q + 1);
    for (const auto& [k, v] : req.headers) r.headers.emplace(k, v);
    r.body = req.body;
    r.remote_addr = req.remote_addr;
    r.remote_port = req.remote_port;
    FakeHandler handler;
    {
      std::lock_guard lock(mutex);
      requests.push_back(r);
      peers.emplace(req.remote_addr, req.remote_port);
      // The lookup is done under the lock because on() and otherwise() may change routes while
      // requests arrive on pool threads.
      auto it = routes.find({req.method, req.path});
      if (it != routes.end()) handler = it->second;
      else handler = fallback;
    }
    if (!handler) {
      res.status = 404;
      res.set_content("{}", "application/json");
      return;
    }
    FakeResponse out = handler(r);
    // If the server stops during the delay, handle returns here without filling in the response.
    if (out.delay.count() > 0 && !pause(out.delay)) return;
    res.status = out.status;
    // Padding takes precedence over chunk_delay; a padded_size at or below the body size is
    // ignored.
    if (out.padded_size > out.body.size()) {
      send_padded(res, out);
      return;
    }
    if (out.chunk_delay.count() == 0) {
      res.set_content(out.body, out.content_type.c_str());
      return;
    }
    // Shared so that the provider, which httplib calls after handle returns, still has the body.
    auto body = std::make_shared<std::string>(out.body);
    // A chunk_size of 0 becomes 1, so each call still writes at least one byte and moves the
    // offset on.
    auto chunk = std::max<std::size_t>(1, out.chunk_size);
    auto delay = out.chunk_delay;
    res.set_content_provider(body->size(), out.content_type.c_str(),
                             [this, body, chunk, delay](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                               if (!pause(delay)) return false;
                               std::size_t n = std::min(chunk, length);
                               sink.write(body->data() + offset, n);
                               return true;
                             });
  }

  // White space, then the body, made piece by piece while it is sent.
  void send_padded(httplib::Response& res, const FakeResponse& out) {
    auto body = std::make_shared<std::string>(out.body);
    const std::size_t total = out.padded_size;
    // Example: body "{}" with padded_size 5 gives spaces 3; piece(0, 5) yields "   {}", and
    // piece(4, 1) yields "}".
    const std::size_t spaces = total - body->size();
    // The bytes of the padded body from `offset` on, at most `length`.
    auto piece = [body, total, spaces](std::size_t offset, std::size_t length) {
      std::string text;
      // Each piece is capped at 64 KiB, so a large padded body is never built in memory all at
      // once.
      const std::size_t end = std::min(total, offset + std::min<std::size_t>(length, 64 * 1024));
      if (offset < spaces) text.append(std::min(end, spaces) - offset, ' ');
      if (end > spaces) text.append(*body, std::max(offset, spaces) - spaces, end - std::max(offset, spaces));
      return text;
    };
    auto write = [this](httplib::DataSink& sink, const std::string& text) {
      if (!sink.write(text.data(), text.size())) return false;
      std::lock_guard lock(mutex);
      // Only bytes the sink accepted are counted.
      padded_sent += text.size();
      // Returning false once the server is stopping ends the transfer early.
      return !stopping;
    };
    // httplib does not pass an offset to a chunked provider, so progress is kept in a shared
    // counter, and sink.done() ends the body after `total` bytes.
    if (out.chunked) {
      auto offset = std::make_shared<std::size_t>(0);
      res.set_chunked_content_provider(out.content_type.c_str(),
                                       [piece, write, offset, total](std::size_t, httplib::DataSink& sink) {
                                         if (*offset >= total) {
                                           sink.done();
                                           return true;
                                         }
                                         const std::string text = piece(*offset, total - *offset);
                                         *offset += text.size();
                                         return write(sink, text);
                                       });
    } else {
      res.set_content_provider(total, out.content_type.c_str(),
                               [piece, write](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                 return write(sink, piece(offset, length));
                               });
    }
  }
};

FakeHttpServer::FakeHttpServer() : impl_(std::make_unique<Impl>()) {
  auto handler = [this](const httplib::Request& req, httplib::Response& res) { impl_->handle(req, res); };
  // ".*" is a regex, so every path reaches handle, which routes on the exact path itself.
  impl_->server.Get(".*", handler);
  impl_->server.Post(".*", handler);
  impl_->server.Put(".*", handler);
  impl_->server.Delete(".*", handler);
  impl_->server.new_task_queue = [] { return new httplib::ThreadPool(8); };
  impl_->server.set_keep_alive_max_count(1000000);
  impl_->server.set_keep_alive_timeout(60);
  // Head and body go out in separate writes; without this a reused connection
  // waits ~40 ms for the client's delayed ACK on every answer.
  impl_->server.set_tcp_nodelay(true);
  // bind_to_any_port returns the chosen port, or a non-positive value on failure.
  port_ = impl_->server.bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("fake server cannot bind");
  impl_->thread = std::thread([this] { impl_->server.listen_after_bind(); });
  // stop() is ignored until the accept loop runs.
  while (!impl_->server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FakeHttpServer::~FakeHttpServer() {
  {
    std::lock_guard lock(impl_->mutex);
    // Set under the mutex so that a pause checking its predicate cannot miss the notify that
    // follows.
    impl_->stopping = true;
  }
  impl_->stop_cv.notify_all();
  impl_->server.stop();
  // Joined only after stop(), which makes listen_after_bind return.
  if (impl_->thread.joinable()) impl_->thread.join();
}

void FakeHttpServer::on(const std::string& method, const std::string& path, FakeHandler handler) {
  std::lock_guard lock(impl_->mutex);
  impl_->routes[{method, path}] = std::move(handler);
}

void FakeHttpServer::otherwise(FakeHandler handler) {
  std::lock_guard lock(impl_->mutex);
  impl_->fallback = std::move(handler);
}

std::string FakeHttpServer::base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::size_t FakeHttpServer::padded_bytes_sent() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->padded_sent;
}

std::vector<RecordedRequest> FakeHttpServer::requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->requests;
}

std::size_t FakeHttpServer::request_count() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->requests.size();
}

std::size_t FakeHttpServer::connection_count() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->peers.size();
}

}  // namespace zvn::test
