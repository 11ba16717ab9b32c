/*
 * Probes the session's Wayland compositor, by environment variables alone or over a short-lived
 * connection that is closed before the result is returned.
 */
#include "platform/wayland/WaylandDisplayProbe.h"

#include <QByteArray>
#include <QtGlobal>

#include <wayland-client.h>

#include <cstdint>
#include <cstring>

namespace tavrin {

// An empty WAYLAND_DISPLAY counts as unset.
bool waylandSession() {
  return !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") || qgetenv("XDG_SESSION_TYPE") == "wayland";
}

bool waylandDisplayReachable() {
  wl_display* display = wl_display_connect(nullptr);
  if (display == nullptr) return false;
  // A connection only shows that the socket accepted us; the roundtrip waits until the compositor
  // has replied or the connection fails.
  const bool answered = wl_display_roundtrip(display) >= 0;
  wl_display_disconnect(display);
  return answered;
}

bool waylandCompositorOffers(const char* interface) {
  wl_display* display = wl_display_connect(nullptr);
  if (display == nullptr) return false;
  struct Search {
    const char* wanted;
    bool found = false;
  } search{interface};
  static const wl_registry_listener listener{
      [](void* data, wl_registry*, uint32_t, const char* name, uint32_t) {
        auto* asked = static_cast<Search*>(data);
        if (std::strcmp(name, asked->wanted) == 0) asked->found = true;
      },
      [](void*, wl_registry*, uint32_t) {}};
  wl_registry* registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &listener, &search);
  // The registry announces its globals before the roundtrip's own reply, so the search is complete
  // when this returns, and `search` may live on the stack.
  const bool answered = wl_display_roundtrip(display) >= 0;
  wl_registry_destroy(registry);
  wl_display_disconnect(display);
  return answered && search.found;
}

}  // namespace tavrin
