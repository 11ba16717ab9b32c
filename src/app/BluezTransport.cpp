#include "app/BluezTransport.h"

#include "transport/BLEMacReceiver.h"

#include <QString>

#include <memory>

namespace tavrin {

namespace {

// Our agent lets a device bond only while the hub shows a pairing code;
// each new code opens a fresh window.
void followPairingCode(MouseReceiver& hub, BluezPeripheralManager& manager) {
  auto shown = std::make_shared<QString>();
  const auto follow = [&hub, &manager, shown] {
    const QString code = hub.pairingCode();
    if (code == *shown) {
      return;  // told again without a change
    }
    *shown = code;
    if (code.isEmpty()) {
      manager.closeBondingWindow();
    } else {
      manager.openBondingWindow();
    }
  };
  QObject::connect(&hub, &MouseReceiver::pairingCodeChanged, &manager, follow);
  follow();
}

}  // namespace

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
    QObject::connect(manager.get(), &BluezPeripheralManager::linkPairingRefusedByOwnAgent, receiver,
                     &MouseReceiver::noteLinkPairingRefusedByOwnAgent);
    followPairingCode(*receiver, *manager);
    return manager;
  });
}

}  // namespace tavrin
