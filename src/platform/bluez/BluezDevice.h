#pragma once

#include <QString>

namespace tavrin {

// What the peripheral layer needs to know of one org.bluez.Device1 object.
struct BluezDevice {
  QString path;
  QString adapterPath;
  QString address;      // the identity address once bonded
  QString addressType;  // "public" or "random"
  bool connected = false;
  bool paired = false;
  bool hasClass = false;  // a BR/EDR class of device is known

  // Only an LE device has a random address; one known without a class was
  // never seen over BR/EDR.
  bool isLowEnergy() const { return addressType == QLatin1String("random") || !hasClass; }
};

}  // namespace tavrin
