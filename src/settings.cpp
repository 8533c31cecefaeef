/*
 * Converts the application settings to and from JSON and keeps them in a key-value store in the
 * data folder. The to_json and read_* pairs handle whole records, with server types written and
 * read as the names in SERVER_TYPES. get_settings reads each key on its own and falls back to the
 * field's default when a key is missing or of the wrong kind, so one bad value keeps the rest.
 * save_settings sets every key and then saves once.
 */
#include "settings.hpp"

#include <algorithm>
#include <array>

#include "platform/kv_store.hpp"

namespace zvn {
namespace {
// The order matches ServerType: a type's number indexes this array, and read_unit_variant yields
// the index of the matched name.
constexpr std::array<std::string_view, 4> SERVER_TYPES = {"plex", "jellyfin", "emby", "kodi"};
}  // namespace

// type must be one of the four listed values, because its number is used directly as the index.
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
  // A missing server is written as JSON null rather than left out.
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
  // Table positions match the case numbers in the callback. Only media_server carries the true
  // flag, and it is read with read_optional.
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

}  // namespace zvn

namespace zvn {
namespace {

// A stored limit: an unsigned JSON integer (no sign, fraction or exponent)
// gives its low 32 bits, 0 counting as 1; anything else gives the default.
std::uint32_t stored_image_limit(const std::optional<Json>& value, std::uint32_t fallback) {
  if (!value) return fallback;
  std::uint64_t n = 0;
  // For example, a stored 4294967297 keeps its low 32 bits, 1; a stored 4294967296 gives 0, which
  // becomes 1; -3 or 2.5 give the fallback.
  if (value->is_number_unsigned()) {
    n = value->get<std::uint64_t>();
  } else if (value->is_number_integer() && value->get<std::int64_t>() > 0) {
    // A positive integer set from code rather than read from text.
    n = static_cast<std::uint64_t>(value->get<std::int64_t>());
  } else {
    return fallback;
  }
  auto low = static_cast<std::uint32_t>(n);
  return low == 0 ? 1 : low;
}

std::string stored_string(const std::optional<Json>& value, std::string fallback) {
  return value && value->is_string() ? value->get<std::string>() : std::move(fallback);
}

bool stored_bool(const std::optional<Json>& value, bool fallback) {
  return value && value->is_boolean() ? value->get<bool>() : fallback;
}

std::optional<MediaServerConfig> stored_media_server(const std::optional<Json>& value) {
  // Only an object or array reaches read_media_server_config. Null, any other kind, or a value
  // that fails to read all give no server.
  if (!value || !(value->is_object() || value->is_array())) return std::nullopt;
  auto config = read_media_server_config(*value);
  if (!config) return std::nullopt;
  return std::move(*config);
}

}  // namespace

AppSettings get_settings(const AppHandle& app) {
  AppSettings s;
  auto store = open_store(app.data_folder, SETTINGS_STORE_NAME);
  // If the store cannot be opened, every field keeps its default.
  if (!store) return s;
  const KvStore& kv = **store;
  // The default is moved in and comes back when the key is absent or not a string.
  s.tmdb_api_key = stored_string(kv.get("tmdb_api_key"), std::move(s.tmdb_api_key));
  s.tmdb_image_limit = stored_image_limit(kv.get("tmdb_image_limit"), s.tmdb_image_limit);
  s.naming_pattern = stored_string(kv.get("naming_pattern"), std::move(s.naming_pattern));
  s.generate_nfo = stored_bool(kv.get("generate_nfo"), s.generate_nfo);
  // No default is passed: a missing or unreadable server becomes none.
  s.media_server = stored_media_server(kv.get("media_server"));
  s.color_mode = stored_string(kv.get("color_mode"), std::move(s.color_mode));
  s.crash_diagnostics_enabled = stored_bool(kv.get("crash_diagnostics_enabled"), s.crash_diagnostics_enabled);
  return s;
}

Status save_settings(const AppHandle& app, const AppSettings& settings) {
  auto store = open_store(app.data_folder, SETTINGS_STORE_NAME);
  // Unlike get_settings, a store that cannot be opened is reported here with its error text.
  if (!store) return fail(std::move(store.error()));
  KvStore& kv = **store;
  kv.set("tmdb_api_key", settings.tmdb_api_key);
  // A limit of 0 is stored as 1, which matches how stored_image_limit reads a 0.
  kv.set("tmdb_image_limit", std::max<std::uint32_t>(1, settings.tmdb_image_limit));
  kv.set("naming_pattern", settings.naming_pattern);
  kv.set("generate_nfo", settings.generate_nfo);
  kv.set("media_server", settings.media_server ? to_json(*settings.media_server) : Json(nullptr));
  kv.set("color_mode", settings.color_mode);
  kv.set("crash_diagnostics_enabled", settings.crash_diagnostics_enabled);
  // A failed write keeps the new values in memory for the next write.
  return kv.save();
}

}  // namespace zvn
