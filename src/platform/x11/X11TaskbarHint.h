#pragma once

#include <xcb/xcb.h>

namespace tavrin {

// Asks the window manager to leave `window` out of taskbars and pagers
// (EWMH _NET_WM_STATE_SKIP_TASKBAR and _NET_WM_STATE_SKIP_PAGER): a panel
// by the tray icon is part of the icon, not a window of its own. Set on the
// window before each mapping: the manager drops the state when the window
// is withdrawn. States already there stay. False when the server refused.
bool keepOffTaskbar(xcb_connection_t* connection, xcb_window_t window);

}  // namespace tavrin
