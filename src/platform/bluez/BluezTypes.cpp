/*
 * Registers the nested map types with QtDBus and asks the bus daemon, without blocking, who owns
 * org.bluez.
 */
#include "platform/bluez/BluezTypes.h"

#include <QDBusMessage>
#include <QDBusMetaType>

namespace tavrin {

void registerBluezTypes() {
  // A static's initialiser runs once even if several threads arrive together, so later calls do
  // nothing. The returned value exists only to give the static something to hold.
  static const bool registered = [] {
    qDBusRegisterMetaType<BluezInterfaceProperties>();
    qDBusRegisterMetaType<BluezManagedObjects>();
    return true;
  }();
  (void)registered;
}

QDBusPendingCall askBluezOwner(const QDBusConnection& bus, std::chrono::milliseconds timeout) {
  QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                                     QStringLiteral("/org/freedesktop/DBus"),
                                                     QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetNameOwner"));
  call << QLatin1String(bluezService);
  return bus.asyncCall(call, static_cast<int>(timeout.count()));
}

}  // namespace tavrin
