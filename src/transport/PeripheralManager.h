#pragma once

#include "protocol/Bytes.h"
#include "transport/ATTError.h"
#include "transport/ATTRequest.h"
#include "transport/AdvertisementData.h"
#include "transport/Central.h"
#include "transport/ConnectionLatency.h"
#include "transport/MutableCharacteristic.h"
#include "transport/MutableService.h"
#include "transport/PeripheralManagerDelegate.h"
#include "transport/PeripheralManagerState.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tavrin {

// On Linux: Core Bluetooth's peripheral manager, played by BluezPeripheralManager over D-Bus.
// The platform's Bluetooth LE peripheral role: what the transport may ask of
// it. Created with its delegate; a state report follows on the event loop.
// Main thread only.
class PeripheralManager {
 public:
  virtual ~PeripheralManager() = default;

  virtual PeripheralManagerState state() const = 0;

  virtual void removeAllServices() = 0;
  // Answered by peripheralManagerDidAddService.
  virtual void addService(const MutableService& service) = 0;
  // Answered by peripheralManagerDidStartAdvertising.
  virtual void startAdvertising(const AdvertisementData& data) = 0;

  // For a read answered with success, the request's value is returned.
  virtual void respond(const ATTRequest& request, ATTError result) = 0;

  // The centrals subscribed to the characteristic; none when the
  // characteristic is not published.
  virtual std::optional<std::vector<Central>> subscribedCentrals(
      const MutableCharacteristic& characteristic) const = 0;
  // True when queued for sending; false asks to try again after
  // peripheralManagerIsReadyToUpdateSubscribers.
  virtual bool updateValue(ByteView value, const MutableCharacteristic& characteristic,
                           const std::vector<Central>& centrals) = 0;

  // Best effort, no result.
  virtual void setDesiredConnectionLatency(ConnectionLatency latency, const Central& central) = 0;
};

using PeripheralManagerFactory = std::function<std::unique_ptr<PeripheralManager>(PeripheralManagerDelegate&)>;

}  // namespace tavrin
