// The permission check of plugin calls and the URL scope of the opener.
#pragma once

#include <span>
#include <string_view>

#include "config/context.hpp"
#include "platform/result.hpp"

namespace zvn {

// Succeeds when a capability of the context grants `command` ("plugin:x|y")
// to the window; fails with the permission text otherwise.
Status check_plugin_permission(const AppContext& context, std::string_view window_label, bool local_page,
                               std::string_view command);

// '*' matches any run of characters (also none); everything else itself.
bool glob_match(std::string_view pattern, std::string_view text);

// The URL matches one of the scope's patterns (the scheme compared without
// regard to case).
bool url_in_scope(std::string_view url, std::span<const std::string_view> scope);

}  // namespace zvn
