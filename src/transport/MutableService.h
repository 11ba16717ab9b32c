#pragma once

#include "transport/MutableCharacteristic.h"

#include <QUuid>

#include <memory>
#include <vector>

namespace tavrin {

// A GATT service to publish, with its characteristics in declaration order.
struct MutableService {
  QUuid uuid;
  bool primary = true;
  std::vector<std::shared_ptr<MutableCharacteristic>> characteristics;
};

}  // namespace tavrin
