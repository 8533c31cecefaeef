// Reading a command's argument text without the parser library, and the
// library's own reading that it stands in for.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/json_read.hpp"

namespace zvn {

// The argument form of the text, or nullopt for anything this reader is not
// sure to read exactly as the library does: any error, a byte-order mark, a
// NUL byte, a number out of the normal range of a double, too deep a
// nesting. The library reads those.
std::optional<Json> fast_parse_argument_body(std::string_view text);

// parse_argument_body through the library only.
Result<Json> parse_argument_body_slow(std::string_view text);

// The argument form of a value with repeated keys in text order.
void normalise(Json& value);

}  // namespace zvn
