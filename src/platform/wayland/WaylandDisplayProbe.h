#pragma once

namespace tavrin {

// A Wayland session: WAYLAND_DISPLAY is set, or logind's session type says so.
bool waylandSession();

// The compositor answers on the session's socket (WAYLAND_DISPLAY, else
// wayland-0), so Qt's wayland platform can open windows there.
bool waylandDisplayReachable();

// The compositor lists the global `interface` ("zwlr_layer_shell_v1"), asked
// on a connection of its own.
bool waylandCompositorOffers(const char* interface);

}  // namespace tavrin
