/*
 * Builds a receiver on BlueZ by handing BLEMacReceiver a factory that creates the manager once a
 * delegate is there. The factory keeps copies of the bus and the options, but only the address of
 * the hub, so the hub must still exist when the factory runs.
 */
#include "platform/bluez/BluezTransport.h"

#include "transport/BLEMacReceiver.h"

namespace tavrin {

std::unique_ptr<BluetoothReceiver> makeBluezTransport(MouseReceiver& hub, const QDBusConnection& bus) {
  return makeBluezTransport(hub, bus, BluezPeripheralManager::Options{});
}

std::unique_ptr<BluetoothReceiver> makeBluezTransport(MouseReceiver& hub, const QDBusConnection& bus,
                                                      const BluezPeripheralManager::Options& options) {
  MouseReceiver* receiver = &hub;
  return std::make_unique<BLEMacReceiver>(hub, [receiver, bus, options](PeripheralManagerDelegate& delegate) {
    auto manager = std::make_unique<BluezPeripheralManager>(delegate, bus, options);
    // The hub is the context: once it is gone, nothing is told.
    QObject::connect(manager.get(), &BluezPeripheralManager::linkPairedByOwnAgent, receiver,
                     &MouseReceiver::noteLinkPairedByOwnAgent);
    return manager;
  });
}

}  // namespace tavrin
