#include "settings.hpp"

#include <array>

namespace zvn {
namespace {
constexpr std::array<std::string_view, 4> SERVER_TYPES = {"plex", "jellyfin", "emby", "kodi"};
}  // namespace

std::string_view server_type_name(ServerType type) { return SERVER_TYPES[static_cast<std::size_t>(type)]; }

Json to_json(const MediaServerConfig& c) {
  Json j = Json::object();
  j["server_type"] = server_type_name(c.server_type);
  j["url"] = c.url;
  j["token"] = c.token;
  return j;
}

Json to_json(const AppSettings& s) {
  Json j = Json::object();
  j["tmdb_api_key"] = s.tmdb_api_key;
  j["tmdb_image_limit"] = s.tmdb_image_limit;
  j["naming_pattern"] = s.naming_pattern;
  j["generate_nfo"] = s.generate_nfo;
  j["media_server"] = s.media_server ? to_json(*s.media_server) : Json(nullptr);
  j["color_mode"] = s.color_mode;
  j["crash_diagnostics_enabled"] = s.crash_diagnostics_enabled;
  return j;
}

Result<ServerType> read_server_type(const Json& value) {
  auto index = read_unit_variant(value, SERVER_TYPES);
  if (!index) return fail(std::move(index.error()));
  return static_cast<ServerType>(*index);
}

Result<MediaServerConfig> read_media_server_config(const Json& value) {
  static constexpr FieldSpec fields[] = {{"server_type"}, {"url"}, {"token"}};
  MediaServerConfig c;
  auto st = read_record(value, "MediaServerConfig", fields, [&](std::size_t i, const Json& v) -> Status {
    switch (i) {
      case 0: return assign(c.server_type, read_server_type(v));
      case 1: return assign(c.url, read_string(v));
      default: return assign(c.token, read_string(v));
    }
  });
  if (!st) return fail(std::move(st.error()));
  return c;
}

Result<AppSettings> read_app_settings(const Json& value) {
  static constexpr FieldSpec fields[] = {{"tmdb_api_key"}, {"tmdb_image_limit"}, {"naming_pattern"},
                                         {"generate_nfo"}, {"media_server", true}, {"color_mode"},
                                         {"crash_diagnostics_enabled"}};
  AppSettings s;
  auto st = read_record(value, "AppSettings", fields, [&](std::size_t i, const Json& v) -> Status {
    switch (i) {
      case 0: return assign(s.tmdb_api_key, read_string(v));
      case 1: return assign(s.tmdb_image_limit, read_u32(v));
      case 2: return assign(s.naming_pattern, read_string(v));
      case 3: return assign(s.generate_nfo, read_bool(v));
      case 4: return assign(s.media_server, read_optional(v, read_media_server_config));
      case 5: return assign(s.color_mode, read_string(v));
      default: return assign(s.crash_diagnostics_enabled, read_bool(v));
    }
  });
  if (!st) return fail(std::move(st.error()));
  return s;
}

Result<AppSettings> decode_settings_arg(const CommandArgs& args) {
  return read_arg<AppSettings>(args, "settings", read_app_settings);
}

}  // namespace zvn

namespace zvn {

// Not built yet: the key-value store engine.
AppSettings get_settings(const AppHandle&) { return AppSettings{}; }

Status save_settings(const AppHandle&, const AppSettings&) { return fail("the settings store is not available yet"); }

}  // namespace zvn
