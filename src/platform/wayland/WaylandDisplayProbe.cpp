#include "platform/wayland/WaylandDisplayProbe.h"

#include <QByteArray>
#include <QtGlobal>

#include <wayland-client.h>

namespace tavrin {

bool waylandSession() {
  return !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") || qgetenv("XDG_SESSION_TYPE") == "wayland";
}

bool waylandDisplayReachable() {
  wl_display* display = wl_display_connect(nullptr);
  if (display == nullptr) return false;
  const bool answered = wl_display_roundtrip(display) >= 0;
  wl_display_disconnect(display);
  return answered;
}

}  // namespace tavrin
