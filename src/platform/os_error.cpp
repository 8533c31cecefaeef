#include "platform/os_error.hpp"

#include <cstring>

namespace zvn {

std::string os_error_text(int error_number) {
  char buf[256];
  // The GNU strerror_r may return a static text instead of filling buf.
  const char* text = strerror_r(error_number, buf, sizeof buf);
  return std::string(text) + " (os error " + std::to_string(error_number) + ")";
}

}  // namespace zvn
