// The argument reading against the parser library's reading of the same text.
#pragma once

#include <string>
#include <string_view>

#include "platform/json_read.hpp"

namespace zvn::test {

// Equal values of equal types at every node, with the members in the same
// order.
bool same_tree(const Json& a, const Json& b);

// Empty when parse_argument_body, and its path through the library alone,
// give what the library's reading does once every object is put in argument
// form (a sorted map each): the same tree and text, or the same error.
// Otherwise what differs.
std::string argument_reading_difference(std::string_view text);

}  // namespace zvn::test
