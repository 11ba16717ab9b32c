#pragma once

#include <QString>

namespace tavrin {

// The adapter the service is published on.
struct BluezAdapter {
  QString path;
  QString address;
  bool powered = false;
  bool canAdvertise = false;  // has org.bluez.LEAdvertisingManager1
};

}  // namespace tavrin
