/*
 * Builds the D-Bus object tree for one published service and translates between object paths and
 * characteristics. Beyond the root path nothing is stored: each lookup rebuilds the paths from
 * that root and the index in service_.characteristics, then compares strings. The tree listing,
 * the single-object lookup and the introspection share the same two path helpers, so they agree as
 * long as the characteristics keep their order and number.
 */
#include "platform/bluez/BluezGattApplication.h"

#include "transport/AttributePermission.h"
#include "transport/CharacteristicProperty.h"

#include <QDBusObjectPath>

#include <utility>
#include <vector>

namespace tavrin {

// With root "/x" and generation 3 the tree starts at "/x/app3", its service is "/x/app3/service0"
// and its second characteristic "/x/app3/service0/char1". The root must not end in a slash,
// because the separator is added here.
BluezGattApplication::BluezGattApplication(const QString& root, std::uint64_t generation, MutableService service)
    : path_(root + QStringLiteral("/app") + QString::number(generation)), service_(std::move(service)) {}

QString BluezGattApplication::servicePath() const { return path_ + QStringLiteral("/service0"); }

QString BluezGattApplication::characteristicPath(std::size_t index) const {
  return servicePath() + QStringLiteral("/char") + QString::number(index);
}

// An encrypt flag takes the place of the plain one and never stands beside it: read and notify
// with readEncryptionRequired give "encrypt-read" and "notify". Permissions do not alter the other
// two flags.
QStringList BluezGattApplication::flags(std::uint8_t properties, std::uint8_t permissions) {
  using namespace CharacteristicProperty;
  using namespace AttributePermission;
  QStringList result;
  if (properties & read) {
    result << ((permissions & readEncryptionRequired) ? QStringLiteral("encrypt-read") : QStringLiteral("read"));
  }
  if (properties & writeWithoutResponse) {
    result << QStringLiteral("write-without-response");
  }
  if (properties & write) {
    result << ((permissions & writeEncryptionRequired) ? QStringLiteral("encrypt-write") : QStringLiteral("write"));
  }
  if (properties & notify) {
    result << QStringLiteral("notify");
  }
  return result;
}

BluezManagedObjects BluezGattApplication::managedObjects() const {
  BluezManagedObjects objects;
  // The result is dereferenced unchecked because the path comes from the same helper that objectAt
  // compares with. The root path is not an entry: it is the ObjectManager that does the listing.
  objects.insert(QDBusObjectPath(servicePath()), *objectAt(servicePath()));
  for (std::size_t i = 0; i < service_.characteristics.size(); ++i) {
    objects.insert(QDBusObjectPath(characteristicPath(i)), *objectAt(characteristicPath(i)));
  }
  return objects;
}

std::optional<BluezInterfaceProperties> BluezGattApplication::objectAt(const QString& path) const {
  if (path == servicePath()) {
    return BluezInterfaceProperties{{QLatin1String(bluezGattServiceInterface),
                                QVariantMap{{QStringLiteral("UUID"), service_.uuid.toString(QUuid::WithoutBraces)},
                                            {QStringLiteral("Primary"), service_.primary}}}};
  }
  for (std::size_t i = 0; i < service_.characteristics.size(); ++i) {
    if (path != characteristicPath(i)) {
      continue;
    }
    const MutableCharacteristic& characteristic = *service_.characteristics[i];
    // The service must be an object path, not a string, or bluetoothd
    // finds no valid service.
    return BluezInterfaceProperties{
        {QLatin1String(bluezGattCharacteristicInterface),
         QVariantMap{{QStringLiteral("UUID"), characteristic.uuid().toString(QUuid::WithoutBraces)},
                     {QStringLiteral("Service"), QVariant::fromValue(QDBusObjectPath(servicePath()))},
                     {QStringLiteral("Flags"), flags(characteristic.properties(), characteristic.permissions())}}}};
  }
  // The root path ends here too, like any unknown path.
  return std::nullopt;
}

// Shared ownership lets a caller keep the characteristic alive after this application is gone. The
// root, the service and unknown paths give null.
std::shared_ptr<MutableCharacteristic> BluezGattApplication::characteristicAt(const QString& path) const {
  for (std::size_t i = 0; i < service_.characteristics.size(); ++i) {
    if (path == characteristicPath(i)) {
      return service_.characteristics[i];
    }
  }
  return nullptr;
}

std::optional<QString> BluezGattApplication::pathOf(const MutableCharacteristic& characteristic) const {
  for (std::size_t i = 0; i < service_.characteristics.size(); ++i) {
    // Compares addresses, not UUIDs, so a copy of a characteristic is not found and two with the
    // same UUID stay distinct.
    if (service_.characteristics[i].get() == &characteristic) {
      return characteristicPath(i);
    }
  }
  return std::nullopt;
}

// Gives the inner XML without an enclosing node element, and an empty string for an unknown path.
QString BluezGattApplication::introspect(const QString& path) const {
  if (path == path_) {
    return QStringLiteral(
        "<interface name=\"org.freedesktop.DBus.ObjectManager\">"
        "<method name=\"GetManagedObjects\"><arg type=\"a{oa{sa{sv}}}\" direction=\"out\"/></method>"
        "<signal name=\"InterfacesAdded\"><arg type=\"o\"/><arg type=\"a{sa{sv}}\"/></signal>"
        "<signal name=\"InterfacesRemoved\"><arg type=\"o\"/><arg type=\"as\"/></signal>"
        "</interface><node name=\"service0\"/>");
  }
  if (path == servicePath()) {
    QString children;
    for (std::size_t i = 0; i < service_.characteristics.size(); ++i) {
      // These names must match the last part of characteristicPath, or a client walking the tree
      // would ask for paths that do not exist.
      children += QStringLiteral("<node name=\"char%1\"/>").arg(i);
    }
    return QStringLiteral(
               "<interface name=\"org.bluez.GattService1\">"
               "<property name=\"UUID\" type=\"s\" access=\"read\"/>"
               "<property name=\"Primary\" type=\"b\" access=\"read\"/></interface>") +
           children;
  }
  if (characteristicAt(path)) {
    return QStringLiteral(
        "<interface name=\"org.bluez.GattCharacteristic1\">"
        "<method name=\"ReadValue\"><arg type=\"a{sv}\" direction=\"in\"/><arg type=\"ay\" direction=\"out\"/></method>"
        "<method name=\"WriteValue\"><arg type=\"ay\" direction=\"in\"/><arg type=\"a{sv}\" direction=\"in\"/></method>"
        "<method name=\"StartNotify\"/><method name=\"StopNotify\"/>"
        "<property name=\"UUID\" type=\"s\" access=\"read\"/>"
        "<property name=\"Service\" type=\"o\" access=\"read\"/>"
        "<property name=\"Flags\" type=\"as\" access=\"read\"/></interface>");
  }
  return {};
}

}  // namespace tavrin
