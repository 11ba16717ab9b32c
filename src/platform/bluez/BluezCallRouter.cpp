#include "platform/bluez/BluezCallRouter.h"

#include "platform/bluez/BluezTypes.h"

#include <QDBusArgument>
#include <QDBusObjectPath>
#include <QVariantMap>

#include <utility>

namespace tavrin {

BluezCallRouter::BluezCallRouter(Forward forward)
    : forward_(std::move(forward)), route_(std::make_shared<const Route>()) {}

void BluezCallRouter::setRoute(std::shared_ptr<const Route> route) {
  const std::scoped_lock lock(lock_);
  route_ = std::move(route);
}

std::shared_ptr<const BluezCallRouter::Route> BluezCallRouter::route() const {
  const std::scoped_lock lock(lock_);
  return route_;
}

bool BluezCallRouter::handleMessage(const QDBusMessage& message, const QDBusConnection&) {
  const QString interface = message.interface();
  if (interface == QLatin1String(bluezIntrospectableInterface) ||
      (interface.isEmpty() && message.member() == QLatin1String("Introspect"))) {
    return false;  // QtDBus answers from introspect()
  }
  const auto current = route();
  if (!serveDirectWrite(*current, message)) {
    forward_(message);
  }
  return true;
}

// Anything not plainly a whole command write from bluetoothd goes on to the
// main thread, which answers it as before. So does a write that wants a
// reply (a write request, not a command): its answer then comes once the
// hub has shown what it did, as bluetoothd waits for it anyway.
bool BluezCallRouter::serveDirectWrite(const Route& route, const QDBusMessage& call) const {
  if (call.isReplyRequired() || route.bluetoothd.isEmpty() || call.service() != route.bluetoothd || !route.application ||
      call.member() != QLatin1String("WriteValue") ||
      call.interface() != QLatin1String(bluezGattCharacteristicInterface) ||
      call.signature() != QLatin1String("aya{sv}")) {
    return false;
  }
  const auto target = route.application->characteristicAt(call.path());
  if (!target || !target->directWrite()) {
    return false;
  }
  const QVariantMap options = qdbus_cast<QVariantMap>(call.arguments().at(1));
  if (options.contains(QStringLiteral("offset"))) {
    return false;
  }
  const QVariant device = options.value(QStringLiteral("device"));
  if (device.metaType() != QMetaType::fromType<QDBusObjectPath>()) {
    return false;
  }
  const auto central = route.connected.find(device.value<QDBusObjectPath>().path());
  if (central == route.connected.end()) {
    return false;
  }
  const QByteArray value = call.arguments().at(0).toByteArray();
  // Wanting no reply, a refusal stays on our side, as on the main thread.
  target->directWrite()(central->second,
                        ByteView(reinterpret_cast<const std::uint8_t*>(value.constData()), std::size_t(value.size())));
  return true;
}

QString BluezCallRouter::introspect(const QString& path) const {
  const auto current = route();
  if (current->application) {
    if (QString xml = current->application->introspect(path); !xml.isEmpty()) {
      return xml;
    }
  }
  if (!current->advertisementPath.isEmpty() && path == current->advertisementPath) {
    return QStringLiteral(
        "<interface name=\"org.bluez.LEAdvertisement1\"><method name=\"Release\"/>"
        "<property name=\"Type\" type=\"s\" access=\"read\"/>"
        "<property name=\"ServiceUUIDs\" type=\"as\" access=\"read\"/>"
        "<property name=\"LocalName\" type=\"s\" access=\"read\"/>"
        "<property name=\"Discoverable\" type=\"b\" access=\"read\"/></interface>");
  }
  return {};
}

}  // namespace tavrin
