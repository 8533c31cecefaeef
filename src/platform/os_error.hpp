// Texts for operating-system errors.
#pragma once

#include <string>
#include <string_view>

namespace zvn {

// "{description} (os error {number})", e.g. "No such file or directory (os error 2)".
std::string os_error_text(int error_number);

// The failure of a path that cannot be handed to the system.
inline constexpr std::string_view NUL_BYTE_TEXT = "file name contained an unexpected NUL byte";

}  // namespace zvn
