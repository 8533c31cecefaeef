// What every command body may need from the running application: where its
// files are and the base addresses of the outside services.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zvn {

inline constexpr std::string_view TMDB_API_BASE = "https://api.themoviedb.org/3";
inline constexpr std::string_view TMDB_IMAGE_BASE = "https://image.tmdb.org/t/p";
inline constexpr std::string_view MODEL_SERVER_BASE = "http://localhost:11434";
inline constexpr std::string_view CRASH_ENDPOINT = ZVN_CRASH_ENDPOINT;

// Defaults are the compiled-in addresses; tests and zvn-invoke point them at
// loopback fakes.
struct Endpoints {
  std::string tmdb_api_base{TMDB_API_BASE};
  std::string tmdb_image_base{TMDB_IMAGE_BASE};
  std::string model_server_base{MODEL_SERVER_BASE};
  std::string crash_endpoint{CRASH_ENDPOINT};
};

struct AppHandle {
  // The application's data folder (user data folder + identifier); none when
  // it cannot be determined.
  std::optional<std::string> data_folder;
  // The user's home folder, kept out of crash reports; none when it cannot
  // be determined.
  std::optional<std::string> home;
  // The learned filter words; the default is the place without a home folder.
  std::string learned_data_file{"./.zorvane_learned.json"};
  // The corrections database; the default is the place without a data folder.
  std::string corrections_file{"./zorvane/corrections.db"};
  Endpoints endpoints;
};

// The handle of this process: the folders and files from the environment,
// default endpoints.
AppHandle make_app_handle();

}  // namespace zvn
