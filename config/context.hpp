// The application context: everything the program knows about itself before
// any file is read. Built once at start-up, read-only afterwards.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "config/assets.hpp"

namespace zvn {

struct ProductData {
  std::string name;
  std::string version;
  std::string identifier;
};

struct PackageData {
  std::string name;
  std::string description;
  std::string version;
  std::vector<std::string> authors;
};

// scheme://host[:port]/path, as the context's URL literals need it.
struct ParsedUrl {
  std::string scheme;  // lower case
  std::string host;    // lower case
  std::optional<unsigned> port;
  std::string path;    // from the first "/" of the path, at least "/"
};

// Parses an absolute URL with an authority; none when it has no "scheme://".
std::optional<ParsedUrl> parse_url(std::string_view url);

// "scheme://host[:port]" (default ports of http and https left out); none
// for an address without an authority (about:blank, data:, mailto:).
std::optional<std::string> url_origin(std::string_view url);

// The web view's pattern for the pages of an origin: "scheme://host/*".
// Its patterns take no port, so the origin check at each call decides that.
std::string page_pattern(std::string_view origin);

struct BuildConfig {
  // Set in development builds: the page comes from this server.
  std::optional<std::string> dev_url;
  std::optional<ParsedUrl> dev_url_parsed;
  std::string frontend_dist = "../dist";  // relative to the configuration folder
};

struct WindowConfig {
  std::string label;
  std::string page;  // path of the embedded page
  std::string title;
  double width = 800;
  double height = 600;
  bool resizable = true;
  bool decorated = true;
  bool visible = true;
  bool focused = true;
  bool centered = false;
  std::optional<double> min_width, min_height, max_width, max_height;
  std::optional<std::string> theme;  // none: follow the desktop
  bool drag_drop_enabled = true;
  bool create_at_start = true;
};

struct SecurityPolicy {
  std::optional<std::string> content_security_policy;  // none: the page is served as built
  bool isolation = false;
  std::vector<std::pair<std::string, std::string>> extra_headers;
  bool asset_protocol = false;
  bool global_script_api = false;
};

// One plugin's operations and the ones its default permission set grants.
struct PermissionManifest {
  std::string_view key;  // "core:window", "dialog", ...
  std::string_view plugin;  // the name in "plugin:{plugin}|{op}"
  std::span<const std::string_view> operations;
  std::span<const std::string_view> defaults;
};

struct Capability {
  std::string identifier;
  std::vector<std::string> windows;
  bool local = true;        // pages from the embedded assets (or the development server)
  bool remote = false;      // no grant for remote pages
  std::vector<std::string> permissions;
  // Resolved from the permissions: "plugin:{plugin}|{op}", sorted.
  std::vector<std::string> allowed;
  std::span<const std::string_view> opener_url_scope;
};

struct AppContext {
  ProductData product;
  PackageData package;
  BuildConfig build;
  std::vector<WindowConfig> windows;
  SecurityPolicy security;
  std::vector<Capability> capabilities;
  std::span<const PermissionManifest> permission_manifests;
  std::span<const std::string_view> bundle_icons;
  std::span<const unsigned char> window_icon_rgba;  // 32 x 32 RGBA
  std::span<const EmbeddedAsset> assets;
  std::span<const std::string_view> script_hashes;
};

inline constexpr std::string_view MAIN_WINDOW_LABEL = "main";
inline constexpr std::string_view DEV_SERVER_URL = "http://127.0.0.1:1430/";

extern const std::array<std::string_view, 5> BUNDLE_ICONS;
extern const std::array<std::string_view, 4> OPENER_URL_SCOPE;
extern const std::array<PermissionManifest, 13> PERMISSION_MANIFESTS;

// The permission sets granted to the main window.
extern const std::array<std::string_view, 4> MAIN_WINDOW_PERMISSIONS;

// The main window's grant: the allow-list checked on every plugin call.
extern const Capability MAIN_WINDOW_CAPABILITY;

// Expands permission identifiers ("core:default", "opener:default",
// "dialog:allow-open", ...) into "plugin:{plugin}|{op}" names, sorted and
// without repeats. Unknown identifiers expand to nothing.
std::vector<std::string> resolve_permissions(std::span<const std::string_view> permissions,
                                             std::span<const PermissionManifest> manifests);

// The context of this build. `dev_build` selects the development server.
AppContext generate_context(std::span<const EmbeddedAsset> assets, bool dev_build);

}  // namespace zvn
