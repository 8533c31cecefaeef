/*
 * Decides whether a window may make a plugin call by scanning the context's capabilities, and
 * matches opener URLs against scope patterns with a simple '*' glob.
 */
#include "shell/capability.hpp"

#include <algorithm>
#include <cctype>
#include <string>

namespace zvn {

Status check_plugin_permission(const AppContext& context, std::string_view window_label, bool local_page,
                               std::string_view command) {
  for (const auto& capability : context.capabilities) {
    bool window = std::find(capability.windows.begin(), capability.windows.end(), window_label) !=
                  capability.windows.end();
    // A capability counts only if it names the window and allows the page's kind: local pages need
    // its local flag, others its remote flag.
    bool origin = local_page ? capability.local : capability.remote;
    if (!window || !origin) continue;
    // binary_search needs each capability's allowed list sorted; with no capabilities at all the
    // check always fails.
    if (std::binary_search(capability.allowed.begin(), capability.allowed.end(), command)) return {};
  }
  return fail(std::string(command) + " not allowed: no permission of the window \"" + std::string(window_label) +
              "\" grants it");
}

bool glob_match(std::string_view pattern, std::string_view text) {
  // Iterative wildcard match with one back-tracking point.
  std::size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      // After a mismatch past a star, the star takes one more character and matching retries from
      // there: "a*c" against "abbc" backs up at t=2 and t=3 before the final "c" matches.
      t = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool url_in_scope(std::string_view url, std::span<const std::string_view> scope) {
  std::string normalised(url);
  auto colon = normalised.find(':');
  if (colon == std::string::npos) return false;
  for (std::size_t i = 0; i < colon; ++i) {
    normalised[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(normalised[i])));
  }
  return std::any_of(scope.begin(), scope.end(), [&](std::string_view pattern) {
    return glob_match(pattern, normalised);
  });
}

}  // namespace zvn
