/*
 * Table-driven check of crash::parse_endpoint. Each case gives a URL and either the host, optional
 * port and path it must split into, or a refusal. A refusal must carry the fixed "does not parse"
 * prefix and must never repeat the URL back.
 */
#include "platform/crash_endpoint.hpp"

#include <gtest/gtest.h>

#include "app.hpp"

namespace zvn {
namespace {

TEST(CrashEndpoint, ParsesUrlsAndRefusesBrokenOnes) {
  struct Case {
    std::string name, url;
    bool ok;
    std::string host;
    std::optional<std::uint16_t> port;
    std::string path;
  };
  // The accepted rows show the rules kept. A missing path becomes "/", and a query with no path
  // gets "/" in front of it. A bracketed IPv6 host keeps its brackets. The scheme matches in any
  // letter case, while the host keeps its case.
  const Case cases[] = {
      {"compiled-in default", std::string(CRASH_ENDPOINT), true, "crash.zorvane.invalid", {}, "/api/events"},
      {"loopback with port", "http://127.0.0.1:8080/api/events", true, "127.0.0.1", 8080, "/api/events"},
      {"no path", "https://example.org", true, "example.org", {}, "/"},
      {"IPv6 and query", "http://[::1]:9000?project=3", true, "[::1]", 9000, "/?project=3"},
      {"scheme in capitals", "HTTPS://Crash.Example/api", true, "Crash.Example", {}, "/api"},
      {"empty", "", false, "", {}, ""},
      {"no scheme", "crash.example/api", false, "", {}, ""},
      {"other scheme", "ftp://crash.example/api", false, "", {}, ""},
      {"no host", "http:///api", false, "", {}, ""},
      {"port zero", "http://h:0/api", false, "", {}, ""},
      {"port too large", "http://h:65536/api", false, "", {}, ""},
      {"empty port", "http://h:/api", false, "", {}, ""},
      {"credentials", "https://user:secret@h/api", false, "", {}, ""},
      {"fragment", "http://h/api#x", false, "", {}, ""},
      {"blank", "http://h /api", false, "", {}, ""},
      {"bad host character", "http://h_x/api", false, "", {}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto e = crash::parse_endpoint(c.url);
    // ASSERT, not EXPECT, because the lines below read either the value or the error. The streamed
    // text shows why an expected success was refused.
    ASSERT_EQ(e.has_value(), c.ok) << (e ? "" : e.error());
    if (!c.ok) {
      EXPECT_TRUE(e.error().starts_with("the crash endpoint does not parse: ")) << e.error();
      // Every refused case runs this check, but only the credentials row contains the word
      // "secret".
      EXPECT_EQ(e.error().find("secret"), std::string::npos) << "a refused URL is not echoed";
      continue;
    }
    EXPECT_EQ(e->host, c.host);
    EXPECT_EQ(e->port, c.port);
    EXPECT_EQ(e->path, c.path);
  }
}

}  // namespace
}  // namespace zvn
