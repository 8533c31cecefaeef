// The window follows the desktop's light or dark preference.
#pragma once

namespace zvn {

// Reads the desktop portal's colour scheme and follows its changes; without
// a session bus or a portal, GTK's own theme settings apply.
void follow_desktop_theme();

}  // namespace zvn
