#pragma once

namespace tavrin {

// A Wayland session: WAYLAND_DISPLAY is set, or logind's session type says so.
bool waylandSession();

// The compositor answers on the session's socket (WAYLAND_DISPLAY, else
// wayland-0), so Qt's wayland platform can open windows there.
bool waylandDisplayReachable();

}  // namespace tavrin
