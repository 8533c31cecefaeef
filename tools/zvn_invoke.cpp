// Development tool: runs command calls through the real dispatcher.
//
//   zvn-invoke [options] NAME 'JSON-ARGS' [NAME 'JSON-ARGS']...
//
// Prints one line per call: "ok <json>" or "err <text>". In an error text a
// backslash and every control character are escaped as in JSON strings
// ("\\", "\n", "\u001b"), so each call is exactly one line.
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app.hpp"
#include "commands.hpp"
#include "diagnostics.hpp"
#include "platform/fatal.hpp"
#include "platform/kv_store.hpp"

namespace {

int usage(const char* why) {
  std::fprintf(stderr,
               "zvn-invoke: %s\n"
               "usage: zvn-invoke [--tmdb-api-base URL] [--tmdb-image-base URL] [--model-server-base URL]\n"
               "                  [--crash-endpoint URL] NAME 'JSON-ARGS' [NAME 'JSON-ARGS']...\n",
               why);
  return 2;
}

struct Outcome {
  std::mutex mutex;
  std::condition_variable done_cv;
  bool done = false;
  // The line is the lead followed by the text (a large answer is not copied
  // to put the lead in front).
  std::string_view lead;
  std::string text;

  void finish(std::string_view line_lead, std::string line_text) {
    {
      std::lock_guard lock(mutex);
      if (done) return;
      done = true;
      lead = line_lead;
      text = std::move(line_text);
    }
    done_cv.notify_all();
  }
  void wait() {
    std::unique_lock lock(mutex);
    done_cv.wait(lock, [this] { return done; });
  }
};

// The error text on one line: backslash and control characters escaped.
std::string one_line(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    const auto byte = static_cast<unsigned char>(ch);
    switch (ch) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (byte < 0x20 || byte == 0x7f) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", byte);
          out += buf;
        } else {
          out += ch;
        }
    }
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  zvn::install_terminate_handler();
  zvn::AppHandle app = zvn::make_app_handle();
  int i = 1;
  for (; i < argc && std::strncmp(argv[i], "--", 2) == 0; i += 2) {
    std::string option = argv[i];
    if (i + 1 >= argc) return usage(("missing value for " + option).c_str());
    std::string value = argv[i + 1];
    if (option == "--tmdb-api-base") {
      app.endpoints.tmdb_api_base = value;
    } else if (option == "--tmdb-image-base") {
      app.endpoints.tmdb_image_base = value;
    } else if (option == "--model-server-base") {
      app.endpoints.model_server_base = value;
    } else if (option == "--crash-endpoint") {
      app.endpoints.crash_endpoint = value;
    } else {
      return usage(("unknown option " + option).c_str());
    }
  }
  if (i >= argc) return usage("no command given");
  if ((argc - i) % 2 != 0) return usage("every NAME needs its JSON-ARGS");

  struct Call {
    std::string name;
    zvn::Json body;
  };
  std::vector<Call> calls;
  for (; i < argc; i += 2) {
    auto body = zvn::parse_argument_body(argv[i + 1]);
    if (!body) return usage(("JSON-ARGS of " + std::string(argv[i]) + " do not parse: " + body.error()).c_str());
    calls.push_back({argv[i], std::move(*body)});
  }

  auto shared_app = std::make_shared<const zvn::AppHandle>(app);
  zvn::init_crash_diagnostics(*shared_app);

  for (auto& call : calls) {
    auto outcome = std::make_shared<Outcome>();
    zvn::AnswerHandle answer([outcome](std::string json) { outcome->finish("ok ", std::move(json)); },
                             [outcome](std::string error) { outcome->finish("err ", one_line(error)); },
                             [outcome] { outcome->finish("err ", "the call was released without an answer"); });
    bool handled = zvn::dispatch_command(zvn::CommandRequest{call.name, std::move(call.body), answer, shared_app});
    if (!handled) {
      std::cout << "err " << one_line(zvn::command_not_found(call.name)) << '\n';
      continue;
    }
    answer = zvn::AnswerHandle({}, {});  // drop our copy so a release is noticed
    outcome->wait();
    std::cout << outcome->lead << outcome->text << '\n';
  }
  std::cout.flush();
  zvn::save_all_stores();
  return 0;
}
