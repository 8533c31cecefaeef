/*
 * Builds the program's fixed configuration: a permission manifest per plugin listing its
 * operations and its default subset, the main window's capability with its permission identifiers
 * resolved into allowed operation strings, and the AppContext returned by generate_context.
 * resolve_permissions turns identifiers such as "dialog:allow-open" into entries such as
 * "plugin:dialog|open" by looking them up in the manifest table. parse_url is a small URL
 * splitter; url_origin and page_pattern build on it, and generate_context uses it to check the
 * development server address. MAIN_WINDOW_CAPABILITY is computed once during static initialization
 * from PERMISSION_MANIFESTS, which is defined above it in this file and so is ready first.
 */
#include "config/context.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "config/product.hpp"
#include "platform/fatal.hpp"

namespace zvn {
namespace {

using Ops = std::string_view;

// Each array holds one plugin's operation names exactly as they appear after the '|' in resolved
// permissions; an "allow-" identifier is matched against them after its dashes become underscores.
constexpr Ops APP_OPS[] = {"name", "version", "identifier", "shell_version",
                           "show", "hide", "default_window_icon", "set_app_theme"};
constexpr Ops EVENT_OPS[] = {"emit", "emit_to", "listen", "unlisten"};
constexpr Ops IMAGE_OPS[] = {"new", "from_bytes", "from_path", "rgba", "size"};
constexpr Ops MENU_OPS[] = {"new", "append", "prepend", "insert", "remove", "remove_at",
                            "items", "get", "popup", "create_default", "set_as_app_menu",
                            "set_as_window_menu", "text", "set_text", "is_enabled", "set_enabled",
                            "set_accelerator", "set_as_windows_menu_for_nsapp",
                            "set_as_help_menu_for_nsapp", "is_checked", "set_checked", "set_icon"};
constexpr Ops PATH_OPS[] = {"basename", "dirname", "extname", "is_absolute",
                            "join", "normalize", "resolve", "resolve_directory"};
constexpr Ops RESOURCES_OPS[] = {"close"};
constexpr Ops TRAY_OPS[] = {"new", "get_by_id", "remove_by_id", "set_icon", "set_menu", "set_tooltip",
                            "set_title", "set_visible", "set_temp_dir_path", "set_icon_as_template",
                            "set_show_menu_on_left_click", "set_icon_with_as_template"};
// The default sets for webview and window hold only queries and the internal toggles; the full
// lists add the operations that create, close, move or change webviews and windows.
constexpr Ops WEBVIEW_DEFAULT_OPS[] = {"get_all_webviews", "webview_position", "webview_size",
                                       "internal_toggle_devtools"};
constexpr Ops WEBVIEW_OPS[] = {"get_all_webviews", "webview_position", "webview_size",
                               "internal_toggle_devtools", "create_webview", "webview_close",
                               "set_webview_size", "set_webview_position", "set_webview_zoom"};
constexpr Ops WINDOW_DEFAULT_OPS[] = {
    "get_all_windows", "scale_factor", "inner_position", "outer_position", "inner_size",
    "outer_size", "is_fullscreen", "is_minimized", "is_maximized", "is_focused",
    "is_decorated", "is_resizable", "is_maximizable", "is_minimizable", "is_closable",
    "is_visible", "is_enabled", "title", "current_monitor", "primary_monitor",
    "monitor_from_point", "available_monitors", "cursor_position", "theme",
    "is_always_on_top", "is_focusable", "is_skip_taskbar", "internal_toggle_maximize"};
constexpr Ops WINDOW_OPS[] = {
    "get_all_windows", "scale_factor", "inner_position", "outer_position", "inner_size",
    "outer_size", "is_fullscreen", "is_minimized", "is_maximized", "is_focused",
    "is_decorated", "is_resizable", "is_maximizable", "is_minimizable", "is_closable",
    "is_visible", "is_enabled", "title", "current_monitor", "primary_monitor",
    "monitor_from_point", "available_monitors", "cursor_position", "theme",
    "is_always_on_top", "is_focusable", "is_skip_taskbar", "internal_toggle_maximize",
    "create", "close", "destroy", "set_title", "set_size", "set_position", "show", "hide",
    "maximize", "minimize", "set_fullscreen", "set_decorations", "set_always_on_top",
    "set_resizable", "set_icon", "start_dragging", "set_focus"};
// The opener default leaves out open_path, so a capability needs "opener:allow-open-path" to get
// it.
constexpr Ops OPENER_OPS[] = {"open_url", "reveal_item_in_dir", "open_path"};
constexpr Ops OPENER_DEFAULT_OPS[] = {"open_url", "reveal_item_in_dir"};
constexpr Ops DIALOG_OPS[] = {"open", "save", "message", "ask", "confirm"};
constexpr Ops DIALOG_DEFAULT_OPS[] = {"open", "save", "message", "ask", "confirm"};
constexpr Ops STORE_OPS[] = {"load", "get_store", "set", "get", "has", "delete", "clear",
                             "reset", "keys", "values", "entries", "length", "reload", "save"};
// The core set is the union of the core plugins' default sets; it has no
// operations of its own.
constexpr std::span<const Ops> NONE{};

}  // namespace

// The plain "core" row has no operations; "core:default" is handled by resolve_permissions as the
// defaults of every row whose key starts with "core:", which the "core" key itself does not.
const std::array<PermissionManifest, 13> PERMISSION_MANIFESTS = {{
    {"core", "", NONE, NONE},
    {"core:app", "app", APP_OPS, APP_OPS},
    {"core:event", "event", EVENT_OPS, EVENT_OPS},
    {"core:image", "image", IMAGE_OPS, IMAGE_OPS},
    {"core:menu", "menu", MENU_OPS, MENU_OPS},
    {"core:path", "path", PATH_OPS, PATH_OPS},
    {"core:resources", "resources", RESOURCES_OPS, RESOURCES_OPS},
    {"core:tray", "tray", TRAY_OPS, TRAY_OPS},
    {"core:webview", "webview", WEBVIEW_OPS, WEBVIEW_DEFAULT_OPS},
    {"core:window", "window", WINDOW_OPS, WINDOW_DEFAULT_OPS},
    {"dialog", "dialog", DIALOG_OPS, DIALOG_DEFAULT_OPS},
    {"opener", "opener", OPENER_OPS, OPENER_DEFAULT_OPS},
    {"store", "store", STORE_OPS, STORE_OPS},
}};

const std::array<std::string_view, 5> BUNDLE_ICONS = {
    "icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns", "icons/icon.ico"};

const std::array<std::string_view, 4> OPENER_URL_SCOPE = {"mailto:*", "tel:*", "http://*", "https://*"};

const std::array<std::string_view, 4> MAIN_WINDOW_PERMISSIONS = {
    "core:default", "opener:default", "dialog:allow-open", "store:default"};

// Identifiers without a colon, with an unknown key, or naming an operation not listed for that key
// are dropped without error. For example "store:default" adds all 14 store operations as
// "plugin:store|load" and so on, and "dialog:allow-open" adds "plugin:dialog|open".
std::vector<std::string> resolve_permissions(std::span<const std::string_view> permissions,
                                             std::span<const PermissionManifest> manifests) {
  std::vector<std::string> out;
  auto add_defaults = [&](const PermissionManifest& m) {
    for (auto op : m.defaults) out.push_back("plugin:" + std::string(m.plugin) + "|" + std::string(op));
  };
  for (std::string_view permission : permissions) {
    if (permission == "core:default") {
      for (const auto& m : manifests) {
        if (m.key.starts_with("core:")) add_defaults(m);
      }
      continue;
    }
    // The last colon splits key from name, so "core:window:default" gives key "core:window" and
    // name "default".
    auto colon = permission.rfind(':');
    if (colon == std::string_view::npos) continue;
    std::string_view key = permission.substr(0, colon);
    std::string_view name = permission.substr(colon + 1);
    for (const auto& m : manifests) {
      if (m.key != key) continue;
      if (name == "default") {
        add_defaults(m);
      } else if (name.starts_with("allow-")) {
        // Skipping the six characters of "allow-" and turning dashes into underscores makes
        // "allow-reveal-item-in-dir" match reveal_item_in_dir.
        std::string op(name.substr(6));
        std::replace(op.begin(), op.end(), '-', '_');
        if (std::find(m.operations.begin(), m.operations.end(), op) != m.operations.end()) {
          out.push_back("plugin:" + std::string(m.plugin) + "|" + op);
        }
      }
    }
  }
  // Sorting then erasing adjacent equal entries leaves each allowed operation once, even when a
  // default set and an explicit allow- name both produce it.
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

// Runs once at static initialization; every generated context copies this value in.
const Capability MAIN_WINDOW_CAPABILITY = [] {
  Capability c;
  c.identifier = "main-capability";
  c.windows = {std::string(MAIN_WINDOW_LABEL)};
  c.local = true;
  c.remote = false;
  c.permissions.assign(MAIN_WINDOW_PERMISSIONS.begin(), MAIN_WINDOW_PERMISSIONS.end());
  // For MAIN_WINDOW_PERMISSIONS this yields the defaults of the nine "core:" rows, the two opener
  // defaults, plugin:dialog|open and the 14 store operations.
  c.allowed = resolve_permissions(MAIN_WINDOW_PERMISSIONS, PERMISSION_MANIFESTS);
  c.opener_url_scope = OPENER_URL_SCOPE;
  return c;
}();

std::optional<ParsedUrl> parse_url(std::string_view url) {
  auto sep = url.find("://");
  // A missing "://" or an empty scheme makes the whole URL fail; scheme characters other than
  // letters, digits, '+', '-' and '.' fail it too, and the scheme is lowercased.
  if (sep == std::string_view::npos || sep == 0) return std::nullopt;
  ParsedUrl out;
  for (char ch : url.substr(0, sep)) {
    if (!std::isalnum(static_cast<unsigned char>(ch)) && ch != '+' && ch != '-' && ch != '.') return std::nullopt;
    out.scheme.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(ch))));
  }
  std::string_view rest = url.substr(sep + 3);
  auto end = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, end);
  if (auto at = authority.rfind('@'); at != std::string_view::npos) authority = authority.substr(at + 1);
  std::string_view host = authority;
  // A colon counts as the port separator only when no ']' follows it, so the colons inside "[::1]"
  // are not taken for one while "[::1]:8080" still yields port 8080 and host "[::1]".
  if (auto colon = authority.rfind(':');
      colon != std::string_view::npos && authority.find(']', colon) == std::string_view::npos) {
    host = authority.substr(0, colon);
    std::string_view digits = authority.substr(colon + 1);
    if (!digits.empty()) {
      unsigned port = 0;
      auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
      // The port must be all digits up to 65535; "host:80x" or "host:70000" makes the whole URL
      // fail.
      if (ec != std::errc() || p != digits.data() + digits.size() || port > 65535) return std::nullopt;
      out.port = port;
    }
  }
  for (char ch : host) out.host.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(ch))));
  out.path = "/";
  if (end != std::string_view::npos && rest[end] == '/') {
    std::string_view path = rest.substr(end);
    out.path = std::string(path.substr(0, path.find_first_of("?#")));
  }
  return out;
}

std::optional<std::string> url_origin(std::string_view url) {
  auto parsed = parse_url(url);
  if (!parsed || parsed->host.empty()) return std::nullopt;
  std::string origin = parsed->scheme + "://" + parsed->host;
  bool default_port = (parsed->scheme == "http" && parsed->port == 80u) ||
                      (parsed->scheme == "https" && parsed->port == 443u);
  if (parsed->port && !default_port) origin += ":" + std::to_string(*parsed->port);
  return origin;
}

std::string page_pattern(std::string_view origin) {
  auto parsed = parse_url(origin);
  if (!parsed) return std::string(origin) + "/*";
  return parsed->scheme + "://" + parsed->host + "/*";
}

AppContext generate_context(std::span<const EmbeddedAsset> assets, bool dev_build) {
  AppContext context;
  context.product = {std::string(PRODUCT_NAME), std::string(PRODUCT_VERSION), std::string(APP_IDENTIFIER)};
  context.package = {std::string(PRODUCT_NAME), std::string(PACKAGE_DESCRIPTION), std::string(PRODUCT_VERSION),
                     {std::string(PACKAGE_AUTHORS)}};
  // Only development builds get the dev server address, parsed once here so later users need not
  // handle a parse failure.
  if (dev_build) {
    context.build.dev_url = std::string(DEV_SERVER_URL);
    context.build.dev_url_parsed = parse_url(DEV_SERVER_URL);
    // A literal of our own: failing here is a broken build, not bad input.
    if (!context.build.dev_url_parsed) fatal("the development server address does not parse");
  }

  // The program's single window, 800 by 600, loading index.html under the product name.
  WindowConfig main;
  main.label = std::string(MAIN_WINDOW_LABEL);
  main.page = "index.html";
  main.title = std::string(PRODUCT_NAME);
  main.width = 800.0;
  main.height = 600.0;
  context.windows.push_back(std::move(main));

  context.security = SecurityPolicy{};
  context.capabilities.push_back(MAIN_WINDOW_CAPABILITY);
  context.permission_manifests = PERMISSION_MANIFESTS;
  context.bundle_icons = BUNDLE_ICONS;
  context.window_icon_rgba = DEFAULT_WINDOW_ICON_RGBA;
  context.assets = assets;
  context.script_hashes = ASSET_SCRIPT_HASHES;
  return context;
}

}  // namespace zvn
