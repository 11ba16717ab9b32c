#pragma once

#include "platform/bluez/BluezAdvertisement.h"
#include "platform/bluez/BluezBondingWindow.h"
#include "platform/bluez/BluezCallRouter.h"
#include "platform/bluez/BluezDevice.h"
#include "platform/bluez/BluezGattApplication.h"
#include "platform/bluez/BluezInventory.h"
#include "transport/PeripheralManager.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QThread>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace tavrin {

// Our objects on the bus, every one under one path prefix: the published
// GATT application, the advertisement and the agent. Calls come in on a
// command thread of our own (BluezCallRouter), which serves whole command
// writes itself and hands every other call to the main thread; each is
// answered by hand, exactly once.
//
// - Only bluetoothd (the unique name that owns org.bluez now) may call
//   them; anyone else gets AccessDenied. Introspection stays open.
// - Every ReadValue and WriteValue that wants a reply gets exactly one: the
//   value, or the error name bluetoothd turns into the transport's ATT code.
//   bluetoothd sends WriteValue for a characteristic flagged
//   write-without-response with no reply expected and answers the central
//   with success itself, so the transport's refusal of a command write stays
//   on our side: it keeps the packet from the hub but never reaches the watch.
// - Each WriteValue is a batch of one. bluetoothd itself gathers prepared
//   (long or reliable) writes and hands them on one by one, each with its
//   offset, so a command split that way is refused piece by piece.
// - AcquireWrite is not offered: bluetoothd 5.66 keeps one acquired socket
//   per characteristic for every device, so writes through it could not be
//   told apart by central, and a write-without-response WriteValue is
//   already a one-way message.
// - BlueZ reports subscriptions per characteristic (StartNotify on each
//   subscription, StopNotify once the last one is gone) and says nothing of
//   which device subscribed; a bonded device even stays subscribed across
//   reconnections. So while a characteristic is notifying, every connected
//   device of the adapter counts as subscribed to it; a device that
//   disconnects or goes away unsubscribes from every notifying
//   characteristic, and StopNotify unsubscribes all connected devices. This
//   is weaker than per-central subscriptions only while several centrals
//   are connected at once.
// - A notification is a PropertiesChanged of the characteristic's Value,
//   which bluetoothd sends to every subscribed device, not only to the
//   addressed central; bluetoothd queues notifications itself, so one is
//   never refused for a full transmit queue.
class BluezExportedObjects final : public QObject {
  Q_OBJECT

 public:
  // Registers the objects under root; `peripheral` is what the transport
  // is told the requests come from.
  BluezExportedObjects(PeripheralManager& peripheral, PeripheralManagerDelegate& delegate, const QDBusConnection& bus,
                       const BluezInventory& inventory, QString root);
  // Refuses what is still unanswered and leaves the bus.
  ~BluezExportedObjects() override;

  bool registered() const { return registered_; }
  const QString& agentPath() const { return agentPath_; }
  // The unique name of bluetoothd; empty while none runs.
  void setBluetoothd(const QString& owner);
  // The inventory's devices changed: the command thread learns who is connected.
  void inventoryChanged() { refreshRoute(); }

  const std::shared_ptr<const BluezGattApplication>& application() const { return application_; }
  const BluezGattApplication& publish(std::uint64_t generation, const MutableService& service);
  // The application and every subscription to it.
  void withdraw();

  const std::optional<BluezAdvertisement>& advertisement() const { return advertisement_; }
  const BluezAdvertisement& advertise(std::uint64_t generation, const AdvertisementData& data);
  void withdrawAdvertisement();

  void openBondingWindow() { bondingWindow_.open(); }
  void closeBondingWindow() { bondingWindow_.close(); }

  // The transport's operations on what is published.
  void respond(const ATTRequest& request, ATTError result);
  std::optional<std::vector<Central>> subscribedCentrals(const MutableCharacteristic& characteristic) const;
  bool notify(ByteView value, const MutableCharacteristic& characteristic);
  // Devices that left are no longer subscribed to anything.
  void centralsLeft(const std::vector<BluezDevice>& departed);

  // A call the command thread handed on, on the main thread.
  void handleMessage(const QDBusMessage& message);

 signals:
  // The command thread runs, with the kernel's id for a scheduling request.
  void commandThreadRunning(qint64 threadId);
  // QtDBus's reading thread runs, with its kernel id.
  void busReaderRunning(qint64 threadId);
  // A central bonded through our own agent, or was refused.
  void linkPairedByOwnAgent();
  void linkPairingRefusedByOwnAgent();

 private:
  void handleCall(const QDBusMessage& call);
  void handleCharacteristicCall(const QDBusMessage& call, const std::shared_ptr<MutableCharacteristic>& target);
  void handleRead(const QDBusMessage& call, const std::shared_ptr<MutableCharacteristic>& target);
  void handleWrite(const QDBusMessage& call, const std::shared_ptr<MutableCharacteristic>& target);
  void handleNotifying(const QDBusMessage& call, const std::shared_ptr<MutableCharacteristic>& target, bool on);
  void handleProperties(const QDBusMessage& call, const BluezInterfaceProperties& object);
  void handleAgentCall(const QDBusMessage& call);
  std::optional<Central> centralForDevice(const QString& devicePath) const;
  std::optional<Central> centralOf(const BluezDevice& device) const;
  std::optional<Central> centralFor(const QVariantMap& options, std::uint16_t& offset) const;
  void dispatchRequest(const QDBusMessage& call, ATTRequest request, bool isRead);
  void reply(const QDBusMessage& call, const QDBusMessage& answer);
  void refreshRoute();

  PeripheralManager& peripheral_;
  PeripheralManagerDelegate& delegate_;
  QDBusConnection bus_;
  const BluezInventory& inventory_;
  QString root_;
  QString agentPath_;
  bool registered_ = false;
  QString bluetoothd_;

  std::shared_ptr<const BluezGattApplication> application_;
  std::uint64_t publications_ = 0;
  std::set<QString> notifying_;
  std::optional<BluezAdvertisement> advertisement_;
  BluezBondingWindow bondingWindow_;

  std::map<std::uint64_t, QDBusMessage> pending_;
  std::uint64_t lastRequestID_ = 0;

  QThread commandThread_;
  std::unique_ptr<BluezCallRouter> router_;
};

}  // namespace tavrin
