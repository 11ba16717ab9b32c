#pragma once

#include <QString>

namespace tavrin::portal {

// The desktop portal's bus name, object and interfaces.
inline const QString service = QStringLiteral("org.freedesktop.portal.Desktop");
inline const QString desktopPath = QStringLiteral("/org/freedesktop/portal/desktop");
inline const QString remoteDesktop = QStringLiteral("org.freedesktop.portal.RemoteDesktop");
inline const QString screenCast = QStringLiteral("org.freedesktop.portal.ScreenCast");
inline const QString request = QStringLiteral("org.freedesktop.portal.Request");
inline const QString session = QStringLiteral("org.freedesktop.portal.Session");
inline const QString properties = QStringLiteral("org.freedesktop.DBus.Properties");
inline const QString invalidArgumentError = QStringLiteral("org.freedesktop.portal.Error.InvalidArgument");

// Whether this build can send through libei (ConnectToEIS).
#ifdef TAVRIN_HAVE_LIBEI
constexpr bool libeiBuilt = true;
#else
constexpr bool libeiBuilt = false;
#endif

// Device and source bits of SelectDevices and SelectSources.
constexpr unsigned pointerDevice = 2;
constexpr unsigned monitorSource = 1;
// persist_mode: until the user revokes it.
constexpr unsigned persistUntilRevoked = 2;

}  // namespace tavrin::portal
