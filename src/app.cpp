#include "app.hpp"

#include "config/product.hpp"
#include "learning_engine.hpp"
#include "platform/paths.hpp"

namespace zvn {

AppHandle make_app_handle() {
  AppHandle app;
  if (auto data = user_data_folder()) app.data_folder = join_path(*data, APP_IDENTIFIER);
  app.learned_data_file = learned_data_path(home_folder());
  return app;
}

}  // namespace zvn
