#include "app/PointerBackendChoice.h"

#include <QCoreApplication>

namespace tavrin {

namespace {

PointerBackendChoice chosen(PointerBackend backend) {
  return PointerBackendChoice{.backend = backend};
}

PointerBackendChoice noneServes(bool wayland) {
  const QString reason =
      wayland ? QCoreApplication::translate(
                    "PointerBackendChoice",
                    "This Wayland session offers no desktop portal for remote input, /dev/uinput is not "
                    "writable and the system bus offers no pointer service. Install the package, which brings it.")
              : QCoreApplication::translate(
                    "PointerBackendChoice",
                    "There is no X display, /dev/uinput is not writable and the system bus offers no pointer "
                    "service. Start the receiver in your desktop session, or install the package, which brings it.");
  return PointerBackendChoice{.backend = PointerBackend::none, .reason = reason};
}

PointerBackendChoice chooseFor(const PointerSession& session, std::optional<PointerBackend> forced) {
  if (forced) {
    return PointerBackendChoice{.backend = *forced, .forced = true};
  }
  if (session.wayland) {
    if (session.portalOffersRemoteDesktop()) {
      return chosen(PointerBackend::portal);
    }
    return session.uinputAvailable() ? chosen(PointerBackend::uinput) : noneServes(true);
  }
  switch (session.x11()) {
    case X11Session::withXTest:
    case X11Session::unreachable:
      // A display that does not answer yet may be starting: X11 picks it up
      // once it does.
      return chosen(PointerBackend::x11);
    case X11Session::withoutXTest:
      // Its own permission says XTEST is missing when uinput cannot help.
      return chosen(session.uinputAvailable() ? PointerBackend::uinput : PointerBackend::x11);
    case X11Session::absent:
      break;
  }
  return session.uinputAvailable() ? chosen(PointerBackend::uinput) : noneServes(false);
}

}  // namespace

std::optional<PointerBackend> pointerBackendNamed(const QString& name, bool* known) {
  const QString key = name.trimmed().toLower();
  std::optional<PointerBackend> backend;
  // PointerBackend::none is left out, so the text "none" counts as unknown and cannot be forced.
  for (auto candidate : {PointerBackend::x11, PointerBackend::portal, PointerBackend::uinput}) {
    if (key == QLatin1String(pointerBackendName(candidate))) {
      backend = candidate;
    }
  }
  // Tells the two empty results apart: "auto" or blank text gives true, "foo" gives false.
  if (known) {
    *known = backend || key.isEmpty() || key == QLatin1String("auto");
  }
  return backend;
}

// An unset value reads as empty text and so as automatic choice; an unknown name ends the same
// way, since `known` is not asked for.
std::optional<PointerBackend> settingsPointerBackend(const UserDefaults& defaults) {
  return pointerBackendNamed(defaults.value(QString::fromLatin1(pointerBackendDefaultsKey)).toString());
}

// pointerBackendNamed compares against these strings too, so changing one changes which settings
// are accepted.
const char* pointerBackendName(PointerBackend backend) {
  switch (backend) {
    case PointerBackend::x11:
      return "x11";
    case PointerBackend::portal:
      return "portal";
    case PointerBackend::uinput:
      return "uinput";
    case PointerBackend::none:
      break;
  }
  return "none";
}

std::string PointerBackendChoice::reportLine() const {
  return std::string("pointer_backend=") + pointerBackendName(backend) + (forced ? ", forced" : "");
}

PointerBackendChoice choosePointerBackend(const PointerSession& session, std::optional<PointerBackend> forced) {
  auto choice = chooseFor(session, forced);
  // Set after the choice so that a forced backend carries it as well; the graph's key monitor
  // depends on it.
  choice.waylandSession = session.wayland;
  return choice;
}

}  // namespace tavrin
