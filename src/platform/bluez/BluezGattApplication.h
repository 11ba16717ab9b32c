#pragma once

#include "platform/bluez/BluezTypes.h"
#include "transport/MutableCharacteristic.h"
#include "transport/MutableService.h"

#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

namespace tavrin {

// One publication of a service as the object tree bluetoothd reads with
// GetManagedObjects: an ObjectManager root, the service, and one object per
// characteristic. Each publication gets paths of its own, so a request that
// bluetoothd sends for an earlier one can never reach a characteristic of
// the current one.
class BluezGattApplication {
 public:
  BluezGattApplication(const QString& root, std::uint64_t generation, MutableService service);

  const QString& path() const { return path_; }
  const MutableService& service() const { return service_; }

  BluezManagedObjects managedObjects() const;
  // The interfaces and properties of one object of the tree.
  std::optional<BluezInterfaceProperties> objectAt(const QString& path) const;
  std::shared_ptr<MutableCharacteristic> characteristicAt(const QString& path) const;
  std::optional<QString> pathOf(const MutableCharacteristic& characteristic) const;
  // The XML for Introspect of a path of the tree.
  QString introspect(const QString& path) const;

  // BlueZ's flags for a characteristic's properties and permissions: the
  // encrypt flags make bluetoothd refuse any request on a link that is not
  // encrypted ("Insufficient Encryption"), so the central bonds first.
  static QStringList flags(std::uint8_t properties, std::uint8_t permissions);

 private:
  QString servicePath() const;
  QString characteristicPath(std::size_t index) const;

  QString path_;
  MutableService service_;
};

}  // namespace tavrin
