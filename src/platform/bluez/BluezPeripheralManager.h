#pragma once

#include "platform/bluez/BluezAdvertisement.h"
#include "platform/bluez/BluezDevice.h"
#include "platform/bluez/BluezGattApplication.h"
#include "platform/bluez/BluezInventory.h"
#include "transport/PeripheralManager.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>

class QDBusServiceWatcher;

namespace tavrin::bluez {
class BluezExportedObjects;
}

namespace tavrin {

// The peripheral layer on BlueZ: bluetoothd on the system bus, reached with
// QtDBus from the main thread, never with a blocking call.
//
// - The radio state comes from bluetoothd's presence on the bus, the first
//   adapter with a GATT manager (and an LE advertising manager) and its
//   Powered property; a call the bus refuses makes it unauthorized until
//   bluetoothd next appears. When bluetoothd comes back everything is
//   registered again, because its state report makes the transport publish.
// - A service is an application object tree registered with
//   GattManager1.RegisterApplication; advertising is an LEAdvertisement1
//   registered with LEAdvertisingManager1.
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
// - BlueZ has no connection-latency call for a peripheral: that request is
//   dropped.
class BluezPeripheralManager final : public QObject, public PeripheralManager {
  Q_OBJECT

 public:
  struct Options {
    QString objectRoot = QStringLiteral("/dev/tavrin/receiver");
    std::chrono::milliseconds callTimeout{10000};
    // Register our own LE Just Works agent (used only when the system has
    // no agent of its own).
    bool ownAgent = true;
  };

  BluezPeripheralManager(PeripheralManagerDelegate& delegate, const QDBusConnection& bus, Options options);
  BluezPeripheralManager(PeripheralManagerDelegate& delegate, const QDBusConnection& bus);
  ~BluezPeripheralManager() override;

  PeripheralManagerState state() const override { return state_; }
  void removeAllServices() override;
  void addService(const MutableService& service) override;
  void startAdvertising(const AdvertisementData& data) override;
  void respond(const ATTRequest& request, ATTError result) override;
  std::optional<std::vector<Central>> subscribedCentrals(const MutableCharacteristic& characteristic) const override;
  bool updateValue(ByteView value, const MutableCharacteristic& characteristic,
                   const std::vector<Central>& centrals) override;
  void setDesiredConnectionLatency(ConnectionLatency latency, const Central& central) override;

 signals:
  // A central bonded through our own agent, the system having none.
  void linkPairedByOwnAgent();

 private slots:
  void onInterfacesAdded(const QDBusMessage& message);
  void onInterfacesRemoved(const QDBusMessage& message);
  void onPropertiesChanged(const QDBusMessage& message);

 private:
  using ReplyHandler = std::function<void(const QDBusMessage& reply)>;

  // bluetoothd and its objects.
  void lookForBluez();
  void bluezAppeared(const QString& owner);
  void bluezVanished();
  void forgetBluez();
  void probe();
  void callBluez(const QString& path, const char* interface, const char* method, const QVariantList& arguments,
                 ReplyHandler done);
  void tellBluez(const QString& path, const char* interface, const char* method, const QVariantList& arguments);
  void registerAgent();
  void centralsLeft(const std::vector<bluez::BluezDevice>& departed);
  PeripheralManagerState evaluateState() const;
  void updateState();
  void dropPublication();
  bool canPublish() const;

  // Our objects.
  bool handleMessage(const QDBusMessage& message);
  QString introspect(const QString& path) const;
  void handleCharacteristicCall(const QDBusMessage& call, const std::shared_ptr<MutableCharacteristic>& target);
  void handleRead(const QDBusMessage& call, const std::shared_ptr<MutableCharacteristic>& target);
  void handleWrite(const QDBusMessage& call, const std::shared_ptr<MutableCharacteristic>& target);
  void handleNotifying(const QDBusMessage& call, const std::shared_ptr<MutableCharacteristic>& target, bool on);
  void handleProperties(const QDBusMessage& call, const bluez::InterfaceProperties& object);
  void handleAgentCall(const QDBusMessage& call);
  std::optional<Central> centralForDevice(const QString& devicePath) const;
  std::optional<Central> centralOf(const bluez::BluezDevice& device) const;
  std::optional<Central> centralFor(const QVariantMap& options, std::uint16_t& offset) const;
  void dispatchRequest(const QDBusMessage& call, ATTRequest request, bool isRead);
  void reply(const QDBusMessage& call, const QDBusMessage& answer);

  PeripheralManagerDelegate& delegate_;
  QDBusConnection bus_;
  Options options_;
  QString agentPath_;
  std::unique_ptr<bluez::BluezExportedObjects> exported_;
  QDBusServiceWatcher* watcher_ = nullptr;
  bool exportedOK_ = false;

  PeripheralManagerState state_ = PeripheralManagerState::unknown;
  bool lookedUp_ = false;
  bool everSeen_ = false;
  bool accessDenied_ = false;
  bool inventoryReady_ = false;
  QString bluezOwner_;
  std::uint64_t epoch_ = 0;
  bluez::BluezInventory inventory_;
  QString adapterInUse_;

  std::optional<bluez::BluezGattApplication> app_;
  bool appRegistered_ = false;
  std::uint64_t appGeneration_ = 0;
  std::set<QString> notifying_;
  std::optional<bluez::BluezAdvertisement> advertisement_;
  std::uint64_t advertisementGeneration_ = 0;

  std::map<std::uint64_t, QDBusMessage> pending_;
  std::uint64_t lastRequestID_ = 0;
};

}  // namespace tavrin
