#pragma once

#include <QString>
#include <QUuid>

#include <optional>

namespace tavrin {

// The name of a central: a name-based (SHA-1) UUID of the adapter's address
// and the device's identity address, so the same watch on the same adapter
// is the same central after every reconnection and restart. BlueZ replaces
// a resolvable private address with the identity address once the bond has
// given it the watch's key, before any encrypted request arrives.
QUuid bluezCentralIdentifier(const QString& adapterAddress, const QString& deviceAddress);

// The address in a device object path ".../dev_AA_BB_CC_DD_EE_FF", for a
// device not (yet) known from its properties.
std::optional<QString> bluezAddressFromDevicePath(const QString& path);

}  // namespace tavrin
