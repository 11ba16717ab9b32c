/*
 * Keeps bluetoothd's objects as a map from path to interfaces and properties, and derives adapter
 * and device values from it on demand, so no derived state can go stale. The three update methods
 * share one pattern: note the connected devices, change the map, then compare by path with the
 * devices connected afterwards. Which devices count depends on adapter(), so a change of adapter
 * makes the devices of the old one depart as well.
 */
#include "platform/bluez/BluezInventory.h"

#include <QDBusObjectPath>

#include <algorithm>
#include <utility>

namespace tavrin {

namespace {

// A missing property and one of another type both read as an empty string; boolProperty does the
// same with false.
QString stringProperty(const QVariantMap& properties, const char* name) {
  const QVariant value = properties.value(QLatin1String(name));
  return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

bool boolProperty(const QVariantMap& properties, const char* name) {
  const QVariant value = properties.value(QLatin1String(name));
  return value.typeId() == QMetaType::Bool && value.toBool();
}

}  // namespace

// Unlike the update methods, reset and clear do not report departed devices.
void BluezInventory::reset(const BluezManagedObjects& objects) {
  objects_.clear();
  for (auto it = objects.begin(); it != objects.end(); ++it) {
    objects_[it.key().path()] = it.value();
  }
}

void BluezInventory::clear() { objects_.clear(); }

// Even an addition can make devices depart: if "/org/bluez/hci0" gains a GATT manager while
// "/org/bluez/hci1" is in use, hci0 sorts first and the devices under hci1 no longer count.
std::vector<BluezDevice> BluezInventory::interfacesAdded(const QString& path, const BluezInterfaceProperties& interfaces) {
  const auto before = connectedDevices();
  BluezInterfaceProperties& known = objects_[path];
  for (auto it = interfaces.begin(); it != interfaces.end(); ++it) {
    // Replaces the interface's whole property map, so a property the signal leaves out is
    // forgotten.
    known[it.key()] = it.value();
  }
  return departedSince(before);
}

std::vector<BluezDevice> BluezInventory::interfacesRemoved(const QString& path, const QStringList& interfaces) {
  const auto before = connectedDevices();
  const auto found = objects_.find(path);
  if (found != objects_.end()) {
    for (const QString& interface : interfaces) {
      found->second.remove(interface);
    }
    if (found->second.isEmpty()) {
      objects_.erase(found);
    }
  }
  return departedSince(before);
}

std::vector<BluezDevice> BluezInventory::propertiesChanged(const QString& path, const QString& interface,
                                                           const QVariantMap& changed, const QStringList& invalidated) {
  const auto before = connectedDevices();
  const auto found = objects_.find(path);
  // The second check also keeps operator[] below from creating an empty interface.
  if (found == objects_.end() || !found->second.contains(interface)) {
    return {};  // its InterfacesAdded brings the whole object
  }
  QVariantMap& properties = found->second[interface];
  for (auto it = changed.begin(); it != changed.end(); ++it) {
    properties[it.key()] = it.value();
  }
  for (const QString& name : invalidated) {
    // An invalidated property reads as missing from here on, so losing Connected this way counts
    // as a disconnection.
    properties.remove(name);
  }
  return departedSince(before);
}

std::optional<BluezAdapter> BluezInventory::adapter() const {
  // The map is sorted by path, so the choice does not depend on the order in which adapters
  // appeared.
  for (const auto& [path, interfaces] : objects_) {
    if (!interfaces.contains(QLatin1String(bluezAdapterInterface)) ||
        !interfaces.contains(QLatin1String(bluezGattManagerInterface))) {
      continue;
    }
    const QVariantMap& properties = interfaces[QLatin1String(bluezAdapterInterface)];
    return BluezAdapter{path, stringProperty(properties, "Address"), boolProperty(properties, "Powered"),
                        interfaces.contains(QLatin1String(bluezAdvertisingManagerInterface)),
                        stringProperty(properties, "PowerState")};
  }
  return std::nullopt;
}

std::optional<BluezDevice> BluezInventory::deviceAt(const QString& path, const BluezInterfaceProperties& interfaces) const {
  if (!interfaces.contains(QLatin1String(bluezDeviceInterface))) {
    return std::nullopt;
  }
  const QVariantMap& properties = interfaces[QLatin1String(bluezDeviceInterface)];
  const QVariant adapterPath = properties.value(QStringLiteral("Adapter"));
  // The last value records that a Class property is present, not what it holds.
  return BluezDevice{path,
                     adapterPath.canConvert<QDBusObjectPath>() ? adapterPath.value<QDBusObjectPath>().path() : QString(),
                     stringProperty(properties, "Address"),
                     stringProperty(properties, "AddressType"),
                     boolProperty(properties, "Connected"),
                     boolProperty(properties, "Paired"),
                     properties.contains(QStringLiteral("Class"))};
}

std::optional<BluezDevice> BluezInventory::device(const QString& path) const {
  const auto found = objects_.find(path);
  return found == objects_.end() ? std::nullopt : deviceAt(path, found->second);
}

std::vector<BluezDevice> BluezInventory::connectedDevices() const {
  const auto current = adapter();
  std::vector<BluezDevice> result;
  if (!current) {
    return result;
  }
  // The slash keeps the adapter "/org/bluez/hci1" from claiming devices under "/org/bluez/hci10".
  const QString prefix = current->path + QLatin1Char('/');
  for (const auto& [path, interfaces] : objects_) {
    if (!path.startsWith(prefix)) {
      continue;
    }
    // Objects below a device, such as its GATT services, share the prefix but lack the device
    // interface, so deviceAt rules them out.
    if (auto found = deviceAt(path, interfaces); found && found->connected) {
      result.push_back(*found);
    }
  }
  return result;
}

bool BluezInventory::hasAgentManager() const {
  const auto found = objects_.find(QStringLiteral("/org/bluez"));
  return found != objects_.end() && found->second.contains(QLatin1String(bluezAgentManagerInterface));
}

std::vector<BluezDevice> BluezInventory::departedSince(const std::vector<BluezDevice>& before) const {
  const auto now = connectedDevices();
  std::vector<BluezDevice> departed;
  for (const BluezDevice& device : before) {
    if (std::ranges::none_of(now, [&](const BluezDevice& still) { return still.path == device.path; })) {
      departed.push_back(device);
    }
  }
  return departed;
}

}  // namespace tavrin
