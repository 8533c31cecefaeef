// The compiled-in application context and the permission check built on it.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <filesystem>

#include "config/context.hpp"
#include "shell/capability.hpp"

namespace zvn {
namespace {

bool allowed(const Capability& c, const std::string& op) {
  // Binary search gives correct answers only because allowed is sorted, which a test below
  // asserts.
  return std::binary_search(c.allowed.begin(), c.allowed.end(), op);
}

TEST(AppContext, HoldsTheProductTheMainWindowAndThePolicy) {
  // Passing false yields the release context: no dev URL, one fixed window, no content security
  // policy and no extra headers.
  AppContext context = generate_context(EMBEDDED_ASSETS, false);
  EXPECT_EQ(context.product.name, "Zorvane");
  EXPECT_EQ(context.product.version, "0.3.1");
  EXPECT_EQ(context.package.name, "Zorvane");
  EXPECT_EQ(context.package.description, "Zorvane");
  EXPECT_EQ(context.package.version, "0.3.1");
  const std::string& id = context.product.identifier;
  // The identifier must have exactly two dots and end in ".zorvane", which leaves its middle part
  // open.
  EXPECT_EQ(std::count(id.begin(), id.end(), '.'), 2);
  EXPECT_TRUE(id.ends_with(".zorvane"));
  EXPECT_FALSE(context.build.dev_url);

  ASSERT_EQ(context.windows.size(), 1u);
  const WindowConfig& w = context.windows[0];
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.page, "index.html");
  EXPECT_EQ(w.title, "Zorvane");
  EXPECT_EQ(w.width, 800.0);
  EXPECT_EQ(w.height, 600.0);
  EXPECT_TRUE(w.resizable && w.decorated && w.visible && w.focused && w.drag_drop_enabled);
  // These flags and optional limits must all be unset or false.
  EXPECT_FALSE(w.centered || w.min_width || w.max_width || w.theme);

  EXPECT_FALSE(context.security.content_security_policy);
  EXPECT_FALSE(context.security.isolation || context.security.asset_protocol || context.security.global_script_api);
  EXPECT_TRUE(context.security.extra_headers.empty());

  EXPECT_EQ(std::vector<std::string_view>(context.bundle_icons.begin(), context.bundle_icons.end()),
            (std::vector<std::string_view>{"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                                           "icons/icon.icns", "icons/icon.ico"}));
  EXPECT_EQ(context.permission_manifests.size(), 13u);
  // The same data pointer shows that the context refers to the embedded table itself.
  EXPECT_EQ(context.assets.data(), EMBEDDED_ASSETS.data());
}

TEST(AppContext, DevelopmentBuildsLoadFromTheLoopbackServer) {
  // Passing true points the page at the loopback dev server and also stores that URL already
  // parsed into host, port and path.
  AppContext context = generate_context(EMBEDDED_ASSETS, true);
  ASSERT_TRUE(context.build.dev_url);
  EXPECT_EQ(*context.build.dev_url, "http://127.0.0.1:1430/");
  ASSERT_TRUE(context.build.dev_url_parsed);
  EXPECT_EQ(context.build.dev_url_parsed->host, "127.0.0.1");
  EXPECT_EQ(context.build.dev_url_parsed->port, 1430u);
  EXPECT_EQ(context.build.dev_url_parsed->path, "/");
}

TEST(AppContext, WindowIconIsThe32PixelPngDecoded) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  std::string path = std::string(ZVN_ICONS_DIR) + "/32x32.png";
  // libpng's simplified API reads the icon file, and setting the format before the finishing read
  // converts it to RGBA.
  ASSERT_TRUE(png_image_begin_read_from_file(&image, path.c_str()));
  image.format = PNG_FORMAT_RGBA;
  std::vector<unsigned char> pixels(PNG_IMAGE_SIZE(image));
  ASSERT_TRUE(png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr));
  // 32 * 32 pixels * 4 bytes each = 4096 bytes, and these must equal DEFAULT_WINDOW_ICON_RGBA byte
  // for byte.
  ASSERT_EQ(pixels.size(), 4096u);
  EXPECT_TRUE(std::equal(pixels.begin(), pixels.end(), DEFAULT_WINDOW_ICON_RGBA.begin()));
  AppContext context = generate_context(EMBEDDED_ASSETS, false);
  EXPECT_EQ(context.window_icon_rgba.size(), 4096u);
  // Not a blank image: the icon has opaque and transparent pixels.
  int opaque = 0, clear = 0;
  // Starting at index 3 and stepping by 4 visits each pixel's alpha byte. Partly transparent
  // pixels count as opaque, so more than 400 of the 1024 pixels must not be fully clear.
  for (std::size_t i = 3; i < pixels.size(); i += 4) (pixels[i] == 255 ? opaque : pixels[i] == 0 ? clear : opaque)++;
  EXPECT_GT(opaque, 400);
  EXPECT_GT(clear, 0);
}

TEST(Capability, MainWindowIsGrantedExactlyItsFourPermissionSets) {
  const Capability& c = MAIN_WINDOW_CAPABILITY;
  EXPECT_EQ(c.windows, std::vector<std::string>{"main"});
  EXPECT_TRUE(c.local);
  EXPECT_FALSE(c.remote);
  // Lookups are exact string matches, so "dialog|open" without the prefix and "plugin:dialog|open
  // " with a trailing space are both refused.
  EXPECT_EQ(c.allowed.size(), 109u);
  EXPECT_TRUE(std::is_sorted(c.allowed.begin(), c.allowed.end()));
  for (const char* op : {"plugin:dialog|open", "plugin:opener|open_url", "plugin:opener|reveal_item_in_dir",
                         "plugin:store|load", "plugin:store|get_store", "plugin:store|set", "plugin:store|get",
                         "plugin:store|has", "plugin:store|delete", "plugin:store|clear", "plugin:store|reset",
                         "plugin:store|keys", "plugin:store|values", "plugin:store|entries", "plugin:store|length",
                         "plugin:store|reload", "plugin:store|save", "plugin:app|version", "plugin:event|listen",
                         "plugin:resources|close", "plugin:window|title", "plugin:window|internal_toggle_maximize",
                         "plugin:webview|internal_toggle_devtools", "plugin:path|join"}) {
    EXPECT_TRUE(allowed(c, op)) << op;
  }
  for (const char* op : {"plugin:dialog|message", "plugin:dialog|ask", "plugin:dialog|confirm", "plugin:dialog|save",
                         "plugin:opener|open_path", "plugin:window|close", "plugin:window|set_title",
                         "plugin:webview|create_webview", "dialog|open", "plugin:dialog|open "}) {
    EXPECT_FALSE(allowed(c, op)) << op;
  }
  std::array<std::string_view, 3> narrow = {"dialog:allow-open", "opener:allow-open-path", "nosuch:default"};
  // An "allow-open-path" permission becomes the single operation "open_path". An identifier with
  // no matching manifest, such as "nosuch:default", adds nothing.
  EXPECT_EQ(resolve_permissions(narrow, PERMISSION_MANIFESTS),
            (std::vector<std::string>{"plugin:dialog|open", "plugin:opener|open_path"}));
}

TEST(Capability, PluginCallsAreCheckedByWindowAndOrigin) {
  AppContext context = generate_context(EMBEDDED_ASSETS, false);
  struct Case {
    const char* name;
    const char* window;
    bool local;
    const char* command;
    bool ok;
  };
  // The check fails if the window is not listed or the page is not local, since the capability is
  // local and not remote. It also fails if the command is not granted. Every failure carries the
  // same message form.
  const Case cases[] = {
      {"granted", "main", true, "plugin:dialog|open", true},
      {"not granted", "main", true, "plugin:dialog|message", false},
      {"other window", "settings", true, "plugin:dialog|open", false},
      {"remote page", "main", false, "plugin:dialog|open", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = check_plugin_permission(context, c.window, c.local, c.command);
    EXPECT_EQ(result.has_value(), c.ok);
    if (!c.ok) {
      EXPECT_EQ(result.error(), std::string(c.command) + " not allowed: no permission of the window \"" + c.window +
                                    "\" grants it");
    }
  }
}

TEST(Capability, OpenerScopeAdmitsWebMailAndPhoneAddressesOnly) {
  struct Case {
    const char* url;
    bool ok;
  };
  const Case cases[] = {
      {"https://www.themoviedb.org/settings/api", true}, {"http://127.0.0.1:9/", true},
      {"HTTPS://example.org/", true},                    {"mailto:someone@example.org", true},
      {"tel:+4912345", true},                            {"https://", true},
      {"file:///etc/passwd", false},                     {"javascript:alert(1)", false},
      {"zorvane://localhost/index.html", false},         {"http:/one-slash", false},
      {"ftp://example.org/", false},                     {"httpx://example.org/", false},
      {"mailto", false},                                 {"", false},
      {" https://example.org/", false},                  {"data:text/html,hi", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(url_in_scope(c.url, OPENER_URL_SCOPE), c.ok);
  }
  // '*' matches any run of characters, including none, and repeated stars are allowed. The pattern
  // must cover the whole text, so "aXXbYY" misses the final 'c'.
  EXPECT_TRUE(glob_match("a*b*c", "aXXbYYc"));
  EXPECT_TRUE(glob_match("*", ""));
  EXPECT_FALSE(glob_match("a*b*c", "aXXbYY"));
  EXPECT_TRUE(glob_match("a**", "a"));
}

TEST(Urls, OriginsAreSchemeHostAndPort) {
  struct Case {
    const char* url;
    std::optional<std::string> origin;
  };
  const Case cases[] = {
      {"zorvane://localhost/index.html", "zorvane://localhost"},
      {"zorvane://localhost", "zorvane://localhost"},
      {"http://127.0.0.1:1430/", "http://127.0.0.1:1430"},
      {"HTTP://Example.COM:80/x?y#z", "http://example.com"},
      {"https://example.com:443/", "https://example.com"},
      {"https://example.com:8443/", "https://example.com:8443"},
      {"http://user:pw@host:99/", "http://host:99"},
      {"http://[::1]:8/", "http://[::1]:8"},
      {"http://h:99999/", std::nullopt},
      {"about:blank", std::nullopt},
      {"file:///etc/passwd", std::nullopt},
      {"://x", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(url_origin(c.url), c.origin);
  }
}

TEST(AppContext, PagePatternsLeaveThePortToTheOriginCheck) {
  const std::pair<const char*, const char*> cases[] = {
      {"zorvane://localhost", "zorvane://localhost/*"},
      {"http://127.0.0.1:1430", "http://127.0.0.1/*"},
      {"http://[::1]:8", "http://[::1]/*"},
  };
  for (const auto& [origin, pattern] : cases) EXPECT_EQ(page_pattern(origin), pattern) << origin;
}

}  // namespace
}  // namespace zvn
