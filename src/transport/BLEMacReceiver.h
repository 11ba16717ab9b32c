#pragma once

#include "receiver/BluetoothReceiver.h"
#include "receiver/MouseReceiver.h"
#include "transport/Central.h"
#include "transport/PairingNotificationQueue.h"
#include "transport/PeripheralManager.h"
#include "transport/PeripheralManagerDelegate.h"

#include <QObject>
#include <QPointer>
#include <QUuid>

#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <vector>

namespace tavrin {

// On Linux: the GATT peripheral over BlueZ (through PeripheralManager); no Mac involved.
// The watch's door into the receiver: publishes the one GATT service while
// the radio is on, advertises it, and turns reads, writes and
// unsubscriptions into hub calls, each answered with an ATT result. It talks
// only to the peripheral layer; the hub is held weakly. Main thread only,
// but for command writes that the platform takes on a thread of its own
// (MutableCharacteristic::DirectWrite): those go straight to the hub's
// command path, which outlives them.
class BLEMacReceiver final : public BluetoothReceiver, public PeripheralManagerDelegate {
 public:
  BLEMacReceiver(MouseReceiver& receiver, PeripheralManagerFactory makeManager,
                 MouseReceiver::Clock clock = controlNow);
  ~BLEMacReceiver() override;
  BLEMacReceiver(const BLEMacReceiver&) = delete;
  BLEMacReceiver& operator=(const BLEMacReceiver&) = delete;

  void start() override;
  void resetPairingState() override;

  std::optional<QUuid> lowLatencyCentral() const;
  std::shared_ptr<const MutableCharacteristic> pairingCharacteristic() const { return pairingCharacteristic_; }
  const PairingNotificationQueue<Central>& notifications() const { return notifications_; }

  void peripheralManagerDidUpdateState(PeripheralManager& manager) override;
  void peripheralManagerDidAddService(PeripheralManager& manager, const MutableService& service,
                                      const std::optional<QString>& error) override;
  void peripheralManagerDidStartAdvertising(PeripheralManager& manager, const std::optional<QString>& error) override;
  void peripheralManagerDidReceiveRead(PeripheralManager& manager, ATTRequest& request) override;
  void peripheralManagerDidReceiveWrites(PeripheralManager& manager, const std::vector<ATTRequest>& requests) override;
  void peripheralManagerIsReadyToUpdateSubscribers(PeripheralManager& manager) override;
  void peripheralManagerDidUnsubscribe(PeripheralManager& manager, const Central& central,
                                       const MutableCharacteristic& characteristic) override;

 private:
  void publishService(PeripheralManager& manager);
  void handlePairingWrites(const std::vector<ATTRequest>& requests, PeripheralManager& manager);
  bool subscribedToPairing(PeripheralManager& manager, const Central& central) const;
  void sendPairingReply(const PairingMessage& reply, const Central& central);
  void flushNotifications(PeripheralManager& manager);
  // The command writer asks once for a low-latency link; true the first time.
  bool claimLowLatency(const Central& central);
  // Forgets the low-latency central, or only `only` where given.
  void forgetLowLatency(const std::optional<QUuid>& only = std::nullopt);
  bool takeCommandOffThread(CommandPath& path, const Central& central, ByteView value);

  QPointer<MouseReceiver> receiver_;
  // Where the command thread's calls for the main thread go; outlives the
  // manager, whose thread it is.
  QObject mainThread_;
  std::unique_ptr<PeripheralManager> manager_;
  mutable std::mutex latencyLock_;
  std::optional<QUuid> lowLatencyCentral_;
  std::shared_ptr<MutableCharacteristic> pairingCharacteristic_;
  PairingNotificationQueue<Central> notifications_;
  bool answeringWrite_ = false;
  PeripheralManagerFactory makeManager_;
  MouseReceiver::Clock clock_;
};

}  // namespace tavrin
