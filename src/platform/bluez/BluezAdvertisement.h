#pragma once

#include "transport/AdvertisementData.h"

#include <QStringList>
#include <QVariantMap>

#include <utility>
#include <vector>

namespace tavrin {

// One registration of an org.bluez.LEAdvertisement1 object.
struct BluezAdvertisement {
  QString path;
  AdvertisementData data;

  // A connectable advertisement with the general-discoverable flag, as a
  // peripheral's own advertisement carries it; bluetoothd places the name
  // in the advertising data or the scan response as it fits.
  QVariantMap properties() const {
    QStringList uuids;
    for (const QUuid& uuid : data.serviceUUIDs) {
      uuids << uuid.toString(QUuid::WithoutBraces);
    }
    return QVariantMap{{QStringLiteral("Type"), QStringLiteral("peripheral")},
                       {QStringLiteral("ServiceUUIDs"), uuids},
                       {QStringLiteral("LocalName"), data.localName},
                       {QStringLiteral("Discoverable"), true}};
  }
};

}  // namespace tavrin
