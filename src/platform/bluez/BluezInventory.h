#pragma once

#include "platform/bluez/BluezAdapter.h"
#include "platform/bluez/BluezDevice.h"
#include "platform/bluez/BluezTypes.h"

#include <QStringList>

#include <map>
#include <optional>
#include <vector>

namespace tavrin {

// bluetoothd's objects as its ObjectManager and property signals describe
// them. Every change answers with the devices that were connected before
// and are not any more (disconnected or gone), as they were.
class BluezInventory {
 public:
  void reset(const BluezManagedObjects& objects);
  void clear();

  std::vector<BluezDevice> interfacesAdded(const QString& path, const BluezInterfaceProperties& interfaces);
  std::vector<BluezDevice> interfacesRemoved(const QString& path, const QStringList& interfaces);
  std::vector<BluezDevice> propertiesChanged(const QString& path, const QString& interface, const QVariantMap& changed,
                                             const QStringList& invalidated);

  // The first adapter with a GATT manager, by path.
  std::optional<BluezAdapter> adapter() const;
  std::optional<BluezDevice> device(const QString& path) const;
  // Connected devices of the adapter in use.
  std::vector<BluezDevice> connectedDevices() const;
  bool hasAgentManager() const;

 private:
  std::optional<BluezDevice> deviceAt(const QString& path, const BluezInterfaceProperties& interfaces) const;
  std::vector<BluezDevice> departedSince(const std::vector<BluezDevice>& before) const;

  std::map<QString, BluezInterfaceProperties> objects_;
};

}  // namespace tavrin
