#include "app.hpp"

#include "config/product.hpp"
#include "platform/paths.hpp"

namespace zvn {

AppHandle make_app_handle() {
  AppHandle app;
  if (auto data = user_data_folder()) app.data_folder = join_path(*data, APP_IDENTIFIER);
  return app;
}

}  // namespace zvn
