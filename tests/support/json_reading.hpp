// The argument reading against the parser library's reading of the same text.
#pragma once

#include <string>
#include <string_view>

#include "platform/json_read.hpp"

namespace zvn::test {

// Equal values of equal types at every node, with the members in the same
// order.
bool same_tree(const Json& a, const Json& b);

// Empty when parse_argument_body and the library's reading give the same
// tree and the same text, or the same error; otherwise what differs.
std::string argument_reading_difference(std::string_view text);

}  // namespace zvn::test
