#pragma once

#include "platform/bluez/BluezPeripheralManager.h"
#include "receiver/BluetoothReceiver.h"
#include "receiver/MouseReceiver.h"

#include <QDBusConnection>

#include <memory>

namespace tavrin {

// The receiver's Bluetooth: the transport over BlueZ on the given bus (the
// system bus in the programs). Our own agent, when the system has no
// pairing agent, lets one device bond while the hub shows a pairing code and
// refuses every other; the hub's status says which.
std::unique_ptr<BluetoothReceiver> makeBluezTransport(MouseReceiver& hub, const QDBusConnection& bus,
                                                      const BluezPeripheralManager::Options& options);
std::unique_ptr<BluetoothReceiver> makeBluezTransport(MouseReceiver& hub, const QDBusConnection& bus);

}  // namespace tavrin
