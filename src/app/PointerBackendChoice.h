#pragma once

#include "platform/x11/X11SessionProbe.h"
#include "settings/UserDefaults.h"

#include <QString>

#include <functional>
#include <optional>
#include <string>

namespace tavrin {

// Which service moves the pointer. X11 answers where an X server is the
// session's own; on Wayland an X client moves nothing outside XWayland's
// windows, so the desktop portal (asking the user) or the kernel's uinput
// (through /dev/uinput where this user may write it, the pointer service
// otherwise) takes its place.
enum class PointerBackend { x11, portal, uinput, none };

// What the session offers, asked only as far as the choice needs.
struct PointerSession {
  bool wayland = false;
  std::function<X11Session()> x11;
  std::function<bool()> portalOffersRemoteDesktop;
  // /dev/uinput is writable or the system bus offers the pointer service.
  std::function<bool()> uinputAvailable;

  // XDG_SESSION_TYPE and WAYLAND_DISPLAY from the environment; the rest
  // probes the real services.
  static PointerSession current();
};

struct PointerBackendChoice {
  PointerBackend backend = PointerBackend::none;
  bool forced = false;
  // An X client sees no global keys there (XWayland's only).
  bool waylandSession = false;
  // Why no backend serves, in words a user can act on; empty otherwise.
  QString reason;

  // "pointer_backend=portal" (", forced" when asked for).
  std::string reportLine() const;
};

// "x11", "portal", "uinput"; nothing for "auto", an empty text or an
// unknown name (`known` tells which).
std::optional<PointerBackend> pointerBackendNamed(const QString& name, bool* known = nullptr);
const char* pointerBackendName(PointerBackend backend);

// The backend the settings ask for ("PointerBackend"); nothing for "auto"
// or a name this version does not know.
inline constexpr const char* pointerBackendDefaultsKey = "PointerBackend";
std::optional<PointerBackend> settingsPointerBackend(const UserDefaults& defaults);

// A forced backend is used as asked, whatever the session offers: its own
// permission then says what is missing.
PointerBackendChoice choosePointerBackend(const PointerSession& session, std::optional<PointerBackend> forced);

}  // namespace tavrin
