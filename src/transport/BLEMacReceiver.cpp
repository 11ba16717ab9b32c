/*
 * Publishes the mouse service as a Bluetooth peripheral and passes what centrals read and write to
 * the hub behind receiver_. Once the manager reports power, the service is added, then advertised,
 * and the hub is told it is waiting for the watch. Commands arrive either on the platform's own
 * thread through the direct handler or as write requests, and both routes end in a claim on low
 * latency guarded by latencyLock_. Pairing replies go through a queue that is emptied as the
 * platform has room.
 */
#include "transport/BLEMacReceiver.h"

#include "protocol/MouseWire.h"
#include "protocol/PairingMessage.h"
#include "transport/AttributePermission.h"
#include "transport/CharacteristicProperty.h"

#include <QCoreApplication>

#include <algorithm>
#include <array>
#include <chrono>
#include <functional>
#include <string_view>
#include <utility>

namespace tavrin {

namespace {

QUuid uuidOf(std::string_view text) {
  return QUuid::fromString(QLatin1StringView(text.data(), static_cast<qsizetype>(text.size())));
}

// This and the three functions below parse their UUID once, on first use; initialisation of a
// local static is thread-safe.
const QUuid& serviceUuid() {
  static const QUuid uuid = uuidOf(MouseWire::service);
  return uuid;
}
const QUuid& commandUuid() {
  static const QUuid uuid = uuidOf(MouseWire::command);
  return uuid;
}
const QUuid& statusUuid() {
  static const QUuid uuid = uuidOf(MouseWire::status);
  return uuid;
}
const QUuid& pairingUuid() {
  static const QUuid uuid = uuidOf(MouseWire::pairing);
  return uuid;
}

// False for a request without a characteristic, so callers may go on to use the pointer after a
// true result.
bool hasUuid(const ATTRequest& request, const QUuid& uuid) {
  return request.characteristic && request.characteristic->uuid() == uuid;
}

}  // namespace

BLEMacReceiver::BLEMacReceiver(MouseReceiver& receiver, PeripheralManagerFactory makeManager,
                               MouseReceiver::Clock clock)
    : receiver_(&receiver), makeManager_(std::move(makeManager)), clock_(std::move(clock)) {}

BLEMacReceiver::~BLEMacReceiver() = default;

// A second call does nothing. The factory receives this object as its delegate, and manager_ is
// set only when the factory returns, so the callbacks work with the manager they are passed.
void BLEMacReceiver::start() {
  if (manager_) {
    return;
  }
  manager_ = makeManager_(*this);
}

void BLEMacReceiver::resetPairingState() {
  forgetLowLatency();
  notifications_.clear();
}

std::optional<QUuid> BLEMacReceiver::lowLatencyCentral() const {
  const std::scoped_lock lock(latencyLock_);
  return lowLatencyCentral_;
}

// True only when the central differs from the one last recorded, so the latency request is made
// once and not for each packet. The sequence A, A, B, A gives true, false, true, true. The lock is
// needed because the command thread and the main thread both come through here.
bool BLEMacReceiver::claimLowLatency(const Central& central) {
  const std::scoped_lock lock(latencyLock_);
  if (lowLatencyCentral_ == central.identifier) {
    return false;
  }
  lowLatencyCentral_ = central.identifier;
  return true;
}

// Without an argument the record is cleared outright. With one it is cleared only on a match, so a
// central that leaves does not wipe the claim of another.
void BLEMacReceiver::forgetLowLatency(const std::optional<QUuid>& only) {
  const std::scoped_lock lock(latencyLock_);
  if (!only || lowLatencyCentral_ == only) {
    lowLatencyCentral_.reset();
  }
}

// On the platform's command thread: the hub's path checks and posts; the
// latency request, a main-thread call, follows through the event loop.
bool BLEMacReceiver::takeCommandOffThread(CommandPath& path, const Central& central, ByteView value) {
  const std::vector<Bytes> packets{Bytes(value.begin(), value.end())};
  // A refused packet returns before the claim, so only a central whose command was accepted gets
  // low latency.
  if (!path.submit(packets, central.identifier, clock_())) {
    return false;
  }
  if (claimLowLatency(central)) {
    QMetaObject::invokeMethod(
        &mainThread_,
        [this, central] {
          // Runs later, from the event loop, so the manager is looked at then and not when the
          // call was posted.
          if (manager_) {
            manager_->setDesiredConnectionLatency(ConnectionLatency::low, central);
          }
        },
        Qt::QueuedConnection);
  }
  return true;
}

// Any state other than powered on is treated as a loss: queued replies and the latency claim are
// dropped and the hub is marked not ready and disconnected. Coming back publishes the service from
// the start.
void BLEMacReceiver::peripheralManagerDidUpdateState(PeripheralManager& manager) {
  const PeripheralManagerState state = manager.state();
  if (state == PeripheralManagerState::poweredOn) {
    publishService(manager);
    return;
  }
  forgetLowLatency();
  notifications_.clear();
  if (receiver_) {
    receiver_->setBluetoothReady(false);
    receiver_->setConnected(false);
    receiver_->setStatus(state == PeripheralManagerState::unauthorized
                             ? ReceiverStatus::Kind::bluetoothPermissionRequired
                             : ReceiverStatus::Kind::bluetoothUnavailable);
  }
}

void BLEMacReceiver::publishService(PeripheralManager& manager) {
  forgetLowLatency();
  notifications_.clear();
  // Power can come on more than once for the same manager, and without this the service would be
  // added a second time.
  manager.removeAllServices();

  using namespace CharacteristicProperty;
  using namespace AttributePermission;
  // Stays empty without a hub. The lambda captures the command path itself, so the command thread
  // does not go through receiver_; it also captures this object, which must outlive its use.
  MutableCharacteristic::DirectWrite direct;
  if (receiver_) {
    direct = [this, path = receiver_->commandPath()](const Central& central, ByteView value) {
      return takeCommandOffThread(*path, central, value);
    };
  }
  auto command = std::make_shared<MutableCharacteristic>(commandUuid(), write | writeWithoutResponse,
                                                         writeable | writeEncryptionRequired, std::move(direct));
  auto status =
      std::make_shared<MutableCharacteristic>(statusUuid(), read | notify, readable | readEncryptionRequired);
  auto pairing =
      std::make_shared<MutableCharacteristic>(pairingUuid(), write | notify, writeable | writeEncryptionRequired);
  // Kept because replies and subscription checks need the characteristic long after publishing.
  pairingCharacteristic_ = pairing;

  manager.addService(MutableService{serviceUuid(), true, {command, status, pairing}});
}

void BLEMacReceiver::peripheralManagerDidAddService(PeripheralManager& manager, const MutableService&,
                                                    const std::optional<QString>& error) {
  if (error) {
    if (receiver_) {
      receiver_->setStatus(ReceiverStatus::Kind::serviceError, *error);
    }
    return;
  }
  // Advertising waits for the service to be added, so a central that finds the receiver can also
  // find its characteristics.
  manager.startAdvertising(AdvertisementData{{serviceUuid()}, QStringLiteral("Tavrin")});
}

void BLEMacReceiver::peripheralManagerDidStartAdvertising(PeripheralManager&, const std::optional<QString>& error) {
  if (!receiver_) {
    return;
  }
  receiver_->setBluetoothReady(!error.has_value());
  if (error) {
    receiver_->setStatus(ReceiverStatus::Kind::advertisingError, *error);
  } else {
    receiver_->setStatus(ReceiverStatus::Kind::waitingForWatch);
  }
}

void BLEMacReceiver::peripheralManagerDidReceiveRead(PeripheralManager& manager, ATTRequest& request) {
  // Only whole reads are served. Each one yields a new nonce, so a read continuing at an offset
  // would join parts of two different values.
  if (request.offset != 0) {
    manager.respond(request, ATTError::invalidOffset);
    return;
  }
  if (hasUuid(request, statusUuid()) && receiver_) {
    // Every served read starts a new session on the hub.
    if (auto nonce = receiver_->sessionNonce(request.central.identifier)) {
      request.value = std::move(*nonce);
      manager.respond(request, ATTError::success);
      return;
    }
  }
  // Also reached when the hub gives no nonce; the value is cleared so that the refusal carries no
  // bytes.
  request.value.reset();
  manager.respond(request, ATTError::unlikelyError);
}

// Treats the batch as one unit: it is answered once, through its first request, and either all of
// its packets go to the hub or none do.
void BLEMacReceiver::peripheralManagerDidReceiveWrites(PeripheralManager& manager,
                                                       const std::vector<ATTRequest>& requests) {
  if (requests.empty()) {
    return;
  }
  const ATTRequest& first = requests.front();
  if (hasUuid(first, pairingUuid())) {
    handlePairingWrites(requests, manager);
    return;
  }
  if (!hasUuid(first, commandUuid())) {
    manager.respond(first, ATTError::invalidAttributeValueLength);
    return;
  }
  // The first request speaks for the whole batch, so the others must share its central and
  // characteristic and start at offset 0.
  const bool sameShape = std::ranges::all_of(requests, [&](const ATTRequest& request) {
    return request.central == first.central && hasUuid(request, first.characteristic->uuid()) && request.offset == 0;
  });
  if (!sameShape) {
    manager.respond(first, ATTError::invalidAttributeValueLength);
    return;
  }
  // Collected in full before the hub is called: if the second of three requests has no value, the
  // first is not carried out either.
  std::vector<Bytes> packets;
  packets.reserve(requests.size());
  for (const ATTRequest& request : requests) {
    if (!request.value) {
      manager.respond(first, ATTError::invalidAttributeValueLength);
      return;
    }
    packets.push_back(*request.value);
  }
  if (!receiver_ || !receiver_->handleCommands(packets, first.central.identifier, clock_())) {
    manager.respond(first, ATTError::invalidAttributeValueLength);
    return;
  }
  if (claimLowLatency(first.central)) {
    manager.setDesiredConnectionLatency(ConnectionLatency::low, first.central);
  }
  manager.respond(first, ATTError::success);
}

// The writer must already be subscribed, so the reply has a way back; a full
// queue refuses before the hub sees the message, so no attempt is counted.
void BLEMacReceiver::handlePairingWrites(const std::vector<ATTRequest>& requests, PeripheralManager& manager) {
  if (requests.empty()) {
    return;
  }
  const ATTRequest& first = requests.front();
  const auto refuse = [&] { manager.respond(first, ATTError::unlikelyError); };

  // One message per write, whole and from offset 0; batches and partial writes are refused.
  if (requests.size() != 1 || first.offset != 0 || !pairingCharacteristic_) {
    return refuse();
  }
  if (!subscribedToPairing(manager, first.central)) {
    return refuse();
  }
  if (notifications_.size() >= PairingNotificationQueue<Central>::capacity || !first.value) {
    return refuse();
  }
  const auto message = PairingMessage::decode(*first.value);
  if (!message || !receiver_) {
    return refuse();
  }
  // The write is answered now; the reply follows as a notification, for a
  // correct response once the credential is saved.
  // A reply given at once goes out after the write's answer.
  answeringWrite_ = true;
  // The callback takes its own copy of the central, since it may run after this method has
  // returned and the requests are gone.
  const bool taken = receiver_->handlePairingMessage(
      *message, first.central.identifier,
      [this, central = first.central](const PairingMessage& reply) { sendPairingReply(reply, central); });
  answeringWrite_ = false;
  manager.respond(first, taken ? ATTError::success : ATTError::unlikelyError);
  // Sends a reply queued during the call above. One that comes later finds answeringWrite_ false
  // and is flushed by sendPairingReply() itself.
  flushNotifications(manager);
}

// The characteristic must be set, which both callers check first. Centrals are matched by
// identifier alone, and a missing list counts as not subscribed.
bool BLEMacReceiver::subscribedToPairing(PeripheralManager& manager, const Central& central) const {
  const auto subscribed = manager.subscribedCentrals(*pairingCharacteristic_);
  return subscribed && std::ranges::any_of(*subscribed, [&](const Central& other) {
           return other.identifier == central.identifier;
         });
}

// A central that unsubscribed meanwhile gets nothing.
void BLEMacReceiver::sendPairingReply(const PairingMessage& reply, const Central& central) {
  const auto encoded = reply.data();
  if (!encoded || !manager_ || !pairingCharacteristic_) {
    return;
  }
  // Checked again here because the reply may come well after the write that asked for it.
  if (!subscribedToPairing(*manager_, central)) {
    return;
  }
  notifications_.enqueue(Bytes(encoded->begin(), encoded->end()), central);
  if (!answeringWrite_) {
    flushNotifications(*manager_);
  }
}

// An entry leaves the queue only after the platform has accepted it, which keeps the order. If the
// second of three is refused, the first is gone and the other two wait for
// peripheralManagerIsReadyToUpdateSubscribers().
void BLEMacReceiver::flushNotifications(PeripheralManager& manager) {
  if (!pairingCharacteristic_) {
    return;
  }
  while (!notifications_.empty()) {
    // A reference into the queue, not to be used once popFront() has run.
    const auto& entry = notifications_.front();
    if (!manager.updateValue(entry.data, *pairingCharacteristic_, {entry.recipient})) {
      return;  // the platform asks again when it has room
    }
    notifications_.popFront();
  }
}

void BLEMacReceiver::peripheralManagerIsReadyToUpdateSubscribers(PeripheralManager& manager) {
  flushNotifications(manager);
}

// Giving up the pairing characteristic is taken as the central leaving: its queued replies and any
// latency claim it holds go, and the hub disconnects it. Unsubscribing from the status
// characteristic changes nothing.
void BLEMacReceiver::peripheralManagerDidUnsubscribe(PeripheralManager&, const Central& central,
                                                     const MutableCharacteristic& characteristic) {
  if (characteristic.uuid() != pairingUuid()) {
    return;
  }
  notifications_.remove(central);
  forgetLowLatency(central.identifier);
  if (receiver_) {
    receiver_->disconnect(central.identifier);
  }
}

}  // namespace tavrin
