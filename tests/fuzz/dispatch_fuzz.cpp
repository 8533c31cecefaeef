// dispatch_command over every command with arbitrary argument bodies.
//
// Input: the first byte picks the command from the table, the rest is the
// argument body (a parsed JSON value when it parses, raw bytes otherwise).
// The commands rename files, scan folders and write their own files, so the
// process first shuts itself into the folder ZVN_FUZZ_SANDBOX (chroot; the
// working folder stays its root, so relative corpus paths still work) and
// points every service address at a closed loopback port; it refuses to run
// otherwise.
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>

#include "app.hpp"
#include "commands.hpp"
#include "platform/curl_library.hpp"
#include "platform/json_read.hpp"

namespace {

// Nothing listens on port 1: every request is refused at once.
constexpr const char* CLOSED_PORT = "http://127.0.0.1:1";

std::shared_ptr<const zvn::AppHandle> g_app;

bool enter_sandbox(const char* folder) {
  if (::chdir(folder) != 0) return false;
  if (::chroot(".") == 0) return true;
  // Not root: a user namespace of our own may still allow it.
  if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
  return ::chroot(".") == 0;
}

struct Answer {
  std::mutex mutex;
  std::condition_variable cv;
  bool done = false;
  void finish() {
    std::lock_guard lock(mutex);
    done = true;
    cv.notify_all();
  }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  for (const char* name : {"http_proxy", "https_proxy", "all_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY"}) {
    ::unsetenv(name);
  }
  ::setenv("no_proxy", "*", 1);
  ::setenv("ZVN_DISABLE_OLLAMA", "1", 1);
  // libcurl is loaded on first use; the sandbox would hide it.
  zvn::curl_library();
  const char* sandbox = std::getenv("ZVN_FUZZ_SANDBOX");
  if (!sandbox || !*sandbox || !enter_sandbox(sandbox)) {
    std::fprintf(stderr, "fuzz_dispatch: set ZVN_FUZZ_SANDBOX to an empty folder; it runs chrooted there "
                         "(as root, or where user namespaces are allowed)\n");
    std::exit(2);
  }
  ::mkdir("/home", 0700);
  ::mkdir("/data", 0700);
  ::setenv("HOME", "/home", 1);
  ::setenv("XDG_DATA_HOME", "/data", 1);
  zvn::AppHandle app;
  app.data_folder = "/data/app";
  app.learned_data_file = "/home/.zorvane_learned.json";
  app.corrections_file = "/data/zorvane/corrections.db";
  app.endpoints.tmdb_api_base = std::string(CLOSED_PORT) + "/3";
  app.endpoints.tmdb_image_base = std::string(CLOSED_PORT) + "/t/p";
  app.endpoints.model_server_base = CLOSED_PORT;
  app.endpoints.crash_endpoint = std::string(CLOSED_PORT) + "/api/events";
  g_app = std::make_shared<const zvn::AppHandle>(std::move(app));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const auto& entry = zvn::COMMAND_TABLE[data[0] % zvn::COMMAND_TABLE.size()];
  std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  zvn::ArgBody body = zvn::RawBytes{text};
  if (auto parsed = zvn::parse_argument_body(text)) body = std::move(*parsed);

  auto answer = std::make_shared<Answer>();
  zvn::AnswerHandle handle([answer](std::string) { answer->finish(); }, [answer](std::string) { answer->finish(); },
                           [answer] { answer->finish(); });
  if (!zvn::dispatch_command(zvn::CommandRequest{std::string(entry.name), std::move(body), handle, g_app})) {
    std::abort();  // every name of the table is handled
  }
  handle = zvn::AnswerHandle({}, {});  // a released call still ends the wait
  std::unique_lock lock(answer->mutex);
  if (!answer->cv.wait_for(lock, std::chrono::seconds(30), [&] { return answer->done; })) std::abort();
  return 0;
}
