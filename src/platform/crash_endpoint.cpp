#include "platform/crash_endpoint.hpp"

#include <cctype>

namespace zvn::crash {

Result<Endpoint> parse_endpoint(std::string_view url) {
  // The URL is not echoed: a refused one may hold credentials.
  auto bad = [](std::string_view why) { return fail("the crash endpoint does not parse: " + std::string(why)); };
  for (unsigned char ch : url) {
    // The 0x20 bound covers the space as well as the controls.
    if (ch <= 0x20 || ch >= 0x7f) return bad("it holds a blank, a control or a non-ASCII character");
  }
  auto sep = url.find("://");
  if (sep == std::string_view::npos) return bad("no scheme");
  Endpoint e;
  for (char ch : url.substr(0, sep)) e.scheme += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  if (e.scheme != "http" && e.scheme != "https") return bad("the scheme is not http or https");
  std::string_view rest = url.substr(sep + 3);
  if (rest.find('#') != std::string_view::npos) return bad("it has a fragment");
  auto authority_end = rest.find_first_of("/?");
  std::string_view authority = rest.substr(0, authority_end);
  e.path = authority_end == std::string_view::npos ? "/" : std::string(rest.substr(authority_end));
  if (e.path.front() == '?') e.path.insert(0, "/");
  if (authority.find('@') != std::string_view::npos) return bad("credentials are not allowed");
  std::string_view port;
  if (!authority.empty() && authority.front() == '[') {
    auto close = authority.find(']');
    // A close at index 1 means the brackets are empty, as in "[]".
    if (close == std::string_view::npos || close == 1) return bad("the IPv6 host is not closed");
    for (char ch : authority.substr(1, close - 1)) {
      if (!std::isxdigit(static_cast<unsigned char>(ch)) && ch != ':' && ch != '.') return bad("bad IPv6 host");
    }
    e.host = std::string(authority.substr(0, close + 1));
    std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return bad("bad characters after the host");
      port = after.substr(1);
      if (port.empty()) return bad("empty port");
    }
  } else {
    auto colon = authority.find(':');
    e.host = std::string(authority.substr(0, colon));
    if (colon != std::string_view::npos) {
      port = authority.substr(colon + 1);
      if (port.empty()) return bad("empty port");
    }
    // An authority such as ":80" or an empty one leaves no host and is refused here.
    if (e.host.empty()) return bad("no host");
    for (char ch : e.host) {
      if (!std::isalnum(static_cast<unsigned char>(ch)) && ch != '-' && ch != '.') return bad("bad host");
    }
  }
  if (!port.empty()) {
    // Refusing more than five digits keeps the sum from overflowing; "65536" still passes this
    // check and is stopped by the range test below, as is "0".
    if (port.size() > 5) return bad("bad port");
    unsigned value = 0;
    for (char ch : port) {
      if (!std::isdigit(static_cast<unsigned char>(ch))) return bad("bad port");
      value = value * 10 + static_cast<unsigned>(ch - '0');
    }
    if (value == 0 || value > 65535) return bad("port out of range");
    e.port = static_cast<std::uint16_t>(value);
  }
  return e;
}

}  // namespace zvn::crash
