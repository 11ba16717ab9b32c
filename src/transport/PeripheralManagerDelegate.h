#pragma once

#include "transport/ATTRequest.h"
#include "transport/Central.h"
#include "transport/MutableCharacteristic.h"
#include "transport/MutableService.h"

#include <QString>

#include <optional>
#include <vector>

namespace tavrin {

class PeripheralManager;

// What the peripheral layer reports, always from the main thread's event
// loop and never from inside one of the manager's own operations. Errors
// come as their localized description.
class PeripheralManagerDelegate {
 public:
  virtual ~PeripheralManagerDelegate() = default;

  virtual void peripheralManagerDidUpdateState(PeripheralManager& manager) = 0;
  virtual void peripheralManagerDidAddService(PeripheralManager& manager, const MutableService& service,
                                              const std::optional<QString>& error) = 0;
  virtual void peripheralManagerDidStartAdvertising(PeripheralManager& manager,
                                                    const std::optional<QString>& error) = 0;
  // The request must be answered with respond() before this returns.
  virtual void peripheralManagerDidReceiveRead(PeripheralManager& manager, ATTRequest& request) = 0;
  // One batch; answering its first request answers all of it.
  virtual void peripheralManagerDidReceiveWrites(PeripheralManager& manager,
                                                 const std::vector<ATTRequest>& requests) = 0;
  virtual void peripheralManagerIsReadyToUpdateSubscribers(PeripheralManager& manager) = 0;
  virtual void peripheralManagerDidUnsubscribe(PeripheralManager& manager, const Central& central,
                                               const MutableCharacteristic& characteristic) = 0;
};

}  // namespace tavrin
