// The application settings: the record, its JSON forms and readers, the
// loader and the saver over the key-value store, and the media-server
// configuration with its two switched-off commands.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app.hpp"
#include "platform/json_read.hpp"

namespace zvn {

enum class ServerType { plex, jellyfin, emby, kodi };

struct MediaServerConfig {
  ServerType server_type = ServerType::plex;
  std::string url;
  std::string token;
};

inline constexpr std::string_view DEFAULT_NAMING_PATTERN = "{title} ({year})";

struct AppSettings {
  std::string tmdb_api_key;
  std::uint32_t tmdb_image_limit = 40;
  std::string naming_pattern{DEFAULT_NAMING_PATTERN};
  bool generate_nfo = false;
  std::optional<MediaServerConfig> media_server;
  std::string color_mode = "dark";
  bool crash_diagnostics_enabled = false;
};

inline constexpr std::string_view SETTINGS_STORE_NAME = "settings.json";

std::string_view server_type_name(ServerType type);
Json to_json(const MediaServerConfig& config);
Json to_json(const AppSettings& settings);

Result<ServerType> read_server_type(const Json& value);
Result<MediaServerConfig> read_media_server_config(const Json& value);
// The record in object or array form (a whole AppSettings).
Result<AppSettings> read_app_settings(const Json& value);

// Current settings from the store; never fails (defaults per key).
AppSettings get_settings(const AppHandle& app);
// Sets the seven keys and saves the store now; fails with the store's text.
Status save_settings(const AppHandle& app, const AppSettings& settings);

inline constexpr std::string_view MEDIA_SERVER_DISABLED = "Media server connection is temporarily disabled.";

}  // namespace zvn
