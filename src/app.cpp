/*
 * Fills an AppHandle from the user data and home folders; a missing data folder leaves data_folder
 * empty.
 */
#include "app.hpp"

#include "config/product.hpp"
#include "corrections.hpp"
#include "learning_engine.hpp"
#include "platform/paths.hpp"

namespace zvn {

AppHandle make_app_handle() {
  AppHandle app;
  const auto data = user_data_folder();
  if (data) app.data_folder = join_path(*data, APP_IDENTIFIER);
  // Gets the optional folder as it is; corrections_db_path falls back to "." itself.
  app.corrections_file = corrections_db_path(data);
  app.home = home_folder();
  app.learned_data_file = learned_data_path(app.home);
  return app;
}

}  // namespace zvn
