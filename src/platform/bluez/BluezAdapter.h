#pragma once

#include <QString>

namespace tavrin {

// The adapter the service is published on.
struct BluezAdapter {
  QString path;
  QString address;
  bool powered = false;
  bool canAdvertise = false;  // has org.bluez.LEAdvertisingManager1
  QString powerState;         // "off-blocked" when rfkill holds it off (BlueZ 5.64 on)
};

}  // namespace tavrin
