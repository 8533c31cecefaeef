// The crash scrub on arbitrary text: no fault, and a stored secret as written
// (the media server's address also with its host in another case) never
// comes out.
//
// Input: the text, then optionally a further secret and the home folder,
// separated by 0x01 bytes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/crash_scrub.hpp"

namespace {

void must_not_leak(std::string_view text, const std::string& out, std::string_view secret) {
  if (secret.empty() || out.find(secret) == std::string::npos) return;
  std::fprintf(stderr, "\"%.*s\" left in \"%s\" from \"%.*s\"\n", static_cast<int>(secret.size()), secret.data(),
               out.c_str(), static_cast<int>(text.size()), text.data());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string_view> parts;
  for (std::size_t at = 0;;) {
    auto end = input.find('\x01', at);
    parts.push_back(input.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at));
    if (end == std::string_view::npos || parts.size() == 3) break;
    at = end + 1;
  }
  zvn::crash::ScrubRules rules;
  rules.secrets = {{"k3y+SECRET/42", "<tmdb-api-key>"},
                   {"tok-secret-42", "<media-server-token>"},
                   {"http://NAS.Local:32400/secretpath", "<media-server-url>"}};
  std::string extra = parts.size() > 1 ? std::string(parts[1]) : std::string();
  if (!extra.empty()) rules.secrets.push_back({extra, "<extra>"});
  rules.home = parts.size() > 2 ? std::string(parts[2]) : std::string("/home/ann");
  rules.file_name_extensions = {"mkv", "mp4", "avi", "nfo"};

  const std::string_view text = parts.front();
  const std::string out = zvn::crash::scrub_text(text, rules);
  for (std::string_view secret : {"k3y+SECRET/42", "tok-secret-42", "http://NAS.Local:32400/secretpath",
                                  "http://nas.local:32400/secretpath", "HTTP://NAS.LOCAL:32400/secretpath"}) {
    must_not_leak(text, out, secret);
  }
  // Text kept between placeholders never joins, so a secret that is found
  // again lies in kept text, unless it can be read in a placeholder or across
  // one ("<" or ">").
  bool checkable = extra.find_first_of("<>") == std::string::npos;
  for (const auto& r : rules.secrets) checkable = checkable && r.placeholder.find(extra) == std::string::npos;
  for (auto p : {zvn::crash::PATH_PLACEHOLDER, zvn::crash::API_KEY_PLACEHOLDER, zvn::crash::TOKEN_PLACEHOLDER}) {
    checkable = checkable && p.find(extra) == std::string_view::npos;
  }
  if (checkable) must_not_leak(text, out, extra);
  return 0;
}
