#include "platform/crash_scrub.hpp"

#include <algorithm>
#include <cctype>

namespace zvn::crash {
namespace {

bool is_path_char_before(char c) {
  auto u = static_cast<unsigned char>(c);
  return std::isalnum(u) || c == '.' || c == '_' || c == '-' || c == '~';
}

bool ends_path(char c) {
  auto u = static_cast<unsigned char>(c);
  return u < 0x20 || u == 0x7f || c == '"' || c == '\'' || c == '`' || c == '<' || c == '>' || c == '|';
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  if (from.empty()) return;
  std::string out;
  std::size_t pos = 0;
  for (auto hit = text.find(from); hit != std::string::npos; hit = text.find(from, pos)) {
    out.append(text, pos, hit - pos);
    out += to;
    pos = hit + from.size();
  }
  if (pos == 0) return;
  out.append(text, pos);
  text = std::move(out);
}

// A path under `home` (or "~/") starts at i; it runs to the next character
// that cannot be part of a path in a message.
bool path_starts_at(std::string_view text, std::size_t i, const std::optional<std::string>& home) {
  if (i > 0 && is_path_char_before(text[i - 1])) return false;
  if (text.substr(i, 2) == "~/") return true;
  if (!home) return false;
  std::string_view h = *home;
  if (h.empty()) return text[i] == '/' && (i + 1 >= text.size() || !ends_path(text[i + 1]));
  if (text.substr(i, h.size()) != h) return false;
  // The home folder itself, or below it; not a sibling such as "/home/anna".
  std::size_t next = i + h.size();
  return next == text.size() || text[next] == '/' ||
         !(is_path_char_before(text[next]) || static_cast<unsigned char>(text[next]) >= 0x80);
}

}  // namespace

std::string scrub_text(std::string_view text, const ScrubRules& rules) {
  std::string out(text);
  std::vector<const Redaction*> order;
  for (const auto& r : rules.secrets) {
    if (!r.secret.empty()) order.push_back(&r);
  }
  // Longer first, so that a secret holding another goes as a whole.
  std::stable_sort(order.begin(), order.end(),
                   [](const Redaction* a, const Redaction* b) { return a->secret.size() > b->secret.size(); });
  for (const auto* r : order) replace_all(out, r->secret, r->placeholder);

  std::optional<std::string> home;
  if (rules.home && !rules.home->empty() && rules.home->front() == '/') {
    home = *rules.home;
    while (!home->empty() && home->back() == '/') home->pop_back();
  }
  std::string result;
  result.reserve(out.size());
  for (std::size_t i = 0; i < out.size();) {
    if (path_starts_at(out, i, home)) {
      std::size_t j = i;
      while (j < out.size() && !ends_path(out[j])) ++j;
      result += PATH_PLACEHOLDER;
      i = j;
    } else {
      result += out[i++];
    }
  }
  return result;
}

void scrub_strings(Json& value, const ScrubRules& rules) {
  if (value.is_string()) {
    value = scrub_text(value.get_ref<const std::string&>(), rules);
  } else if (value.is_structured()) {
    for (auto& element : value) scrub_strings(element, rules);
  }
}

}  // namespace zvn::crash
