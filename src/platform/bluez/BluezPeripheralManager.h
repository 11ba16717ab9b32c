#pragma once

#include "platform/bluez/BluezInventory.h"
#include "transport/PeripheralManager.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QDBusServiceWatcher;

namespace tavrin {

class BluezExportedObjects;

// The peripheral layer on BlueZ: bluetoothd on the system bus, reached with
// QtDBus from the main thread, never with a blocking call. What bluetoothd
// calls on our side (the application, the advertisement, the agent) is
// BluezExportedObjects.
//
// - The radio state comes from bluetoothd's presence on the bus, the first
//   adapter with a GATT manager (and an LE advertising manager) and its
//   Powered property; a call the bus refuses makes it unauthorized until
//   bluetoothd next appears. When bluetoothd comes back everything is
//   registered again, because its state report makes the transport publish.
// - A service is an application object tree registered with
//   GattManager1.RegisterApplication; advertising is an LEAdvertisement1
//   registered with LEAdvertisingManager1.
// - Our agent lets a device bond only while a bonding window is open
//   (makeBluezTransport keeps one open while the hub shows a pairing code).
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
    // Told on the main thread for each thread a command write crosses
    // before the poster's, once it runs (QtDBus's reading thread, then the
    // command thread), with its kernel id: the program raises them to real
    // time.
    std::function<void(qint64 threadId)> commandThreadRunning;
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

  // Our agent admits one device to bond from open until close.
  void openBondingWindow();
  void closeBondingWindow();

 signals:
  // A central bonded through our own agent, the system having none, or
  // our agent refused it.
  void linkPairedByOwnAgent();
  void linkPairingRefusedByOwnAgent();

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
  PeripheralManagerState evaluateState() const;
  void updateState();
  void dropPublication();
  bool canPublish() const;

  PeripheralManagerDelegate& delegate_;
  QDBusConnection bus_;
  Options options_;
  QDBusServiceWatcher* watcher_ = nullptr;

  PeripheralManagerState state_ = PeripheralManagerState::unknown;
  bool lookedUp_ = false;
  bool everSeen_ = false;
  bool accessDenied_ = false;
  bool inventoryReady_ = false;
  QString bluezOwner_;
  std::uint64_t epoch_ = 0;
  BluezInventory inventory_;
  QString adapterInUse_;

  bool appRegistered_ = false;
  std::uint64_t appGeneration_ = 0;
  std::uint64_t advertisementGeneration_ = 0;

  // Last: it reads the inventory and is gone before it.
  std::unique_ptr<BluezExportedObjects> exported_;
};

}  // namespace tavrin
