#pragma once

#include <QString>
#include <QUuid>

#include <vector>

namespace tavrin {

// What to advertise: the service UUIDs and the local name. How they are
// split between advertising data and scan response is the platform's.
struct AdvertisementData {
  std::vector<QUuid> serviceUUIDs;
  QString localName;

  friend bool operator==(const AdvertisementData&, const AdvertisementData&) = default;
};

}  // namespace tavrin
