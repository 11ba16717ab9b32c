/*
 * Picks the desktop's traits by walking a small table from top to bottom, with `plain` where no
 * row fits.
 */
#include "platform/portal/PortalDesktop.h"

#include <QStringList>

#include <array>

namespace tavrin {

const PortalDesktop PortalDesktop::plain{};

namespace {

// A row with a version must stand before the row for the same desktop without one, which would
// match first.
struct Row {
  const char* desktop;  // one entry of XDG_CURRENT_DESKTOP
  const char* kdeVersion;  // KDE_SESSION_VERSION, or null for any
  PortalDesktop traits;
};

// First match wins.
const std::array table{
    Row{"KDE", "5", PortalDesktop{"Plasma 5", 10, true, false, PortalDesktop::Primary::sessionMonitors}},
    Row{"KDE", nullptr, PortalDesktop{"Plasma", 1, false, true, PortalDesktop::Primary::sessionMonitors}},
    Row{"GNOME", nullptr, PortalDesktop{"GNOME", 1, false, false, PortalDesktop::Primary::mutterDisplayConfig}},
};

}  // namespace

PortalDesktop PortalDesktop::of(const QString& currentDesktop, const QString& kdeSessionVersion) {
  // The variable may list several names, and whole entries are compared: "ubuntu:GNOME" gives
  // "ubuntu" and "GNOME", so the GNOME row matches. KDE with version "6", or with none set, passes
  // the first row and takes the second.
  const QStringList names = currentDesktop.split(u':');
  for (const auto& row : table) {
    if (names.contains(QLatin1String(row.desktop)) &&
        (row.kdeVersion == nullptr || kdeSessionVersion == QLatin1String(row.kdeVersion))) {
      return row.traits;
    }
  }
  return plain;
}

PortalDesktop PortalDesktop::current() {
  return of(qEnvironmentVariable("XDG_CURRENT_DESKTOP"), qEnvironmentVariable("KDE_SESSION_VERSION"));
}

}  // namespace tavrin
