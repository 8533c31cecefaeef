// Product data compiled into the program.
#pragma once

#include <string_view>

#include "config/build_info.hpp"

namespace zvn {

inline constexpr std::string_view PRODUCT_NAME = "Zorvane";
inline constexpr std::string_view PACKAGE_NAME = "zorvane";
// Reverse-domain identifier; the application's data folder is named after it.
inline constexpr std::string_view APP_IDENTIFIER = "org.zorvane.zorvane";
inline constexpr std::string_view PACKAGE_DESCRIPTION = PRODUCT_NAME;
inline constexpr std::string_view PACKAGE_AUTHORS = "The Zorvane developers";

}  // namespace zvn
