// The crash-report service's address, checked before a client starts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/result.hpp"

namespace zvn::crash {

// An endpoint that parses: "http" or "https", a host, an optional port, a path.
struct Endpoint {
  std::string scheme;
  std::string host;
  std::optional<std::uint16_t> port;
  std::string path;  // "/" when the URL has none; the query stays on it
};

Result<Endpoint> parse_endpoint(std::string_view url);

}  // namespace zvn::crash
