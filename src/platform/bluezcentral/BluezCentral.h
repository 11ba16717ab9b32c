#pragma once

#include "protocol/Bytes.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <chrono>
#include <deque>
#include <expected>
#include <functional>
#include <optional>

namespace tavrin {

// A BLE central on one adapter of bluetoothd, as a D-Bus client: discovery
// filtered on a service UUID, connect and bond, characteristic reads,
// writes with and without response, and notifications.
//
// Meant for a command-line program: every operation waits for its answer
// (bounded), running the Qt event loop meanwhile so that property and
// notification signals keep arriving. Command writes without response go
// out asynchronously; `outstandingWrites` tells how many bluetoothd has not
// taken yet, the sender's notion of a full transmit buffer.
class BluezCentral final : public QObject {
  Q_OBJECT

 public:
  using Milliseconds = std::chrono::milliseconds;
  template <typename T>
  using Result = std::expected<T, QString>;

  // `adapter` is the adapter's name ("hci1"); empty means the first one.
  BluezCentral(const QDBusConnection& bus, QString adapter);

  const QString& adapterPath() const { return adapterPath_; }
  const QString& devicePath() const { return devicePath_; }

  // Finds the adapter and powers it on.
  Result<void> open();
  // A device of this adapter already bonded that offers the service.
  std::optional<QString> bondedPeer(const QString& serviceUuid);
  // Scans (filtered on the service) until a device offering it shows up.
  Result<QString> discover(const QString& serviceUuid, Milliseconds timeout);
  // Connects and waits until its services are resolved.
  Result<void> connectTo(const QString& device, Milliseconds timeout);
  // Bonds the link (Just Works) unless it already is.
  Result<void> bond(Milliseconds timeout);
  Result<void> disconnect(Milliseconds timeout);
  // Forgets the device (and its bond).
  Result<void> forget(const QString& device);
  bool isConnected() const { return connected_; }

  // The object path of the characteristic with this UUID on the device.
  Result<QString> characteristic(const QString& uuid);
  Result<Bytes> read(const QString& characteristic, Milliseconds timeout);
  Result<void> write(const QString& characteristic, ByteView value, bool withResponse, Milliseconds timeout);
  // Without waiting; `done` gets the error, if any, once bluetoothd answered.
  void writeLater(const QString& characteristic, ByteView value, bool withResponse,
                  std::function<void(std::optional<QString> error)> done);
  int outstandingWrites() const { return outstanding_; }
  Result<void> subscribe(const QString& characteristic, Milliseconds timeout);
  std::optional<Bytes> nextNotification(Milliseconds timeout);

  // Runs the event loop until `done` holds or the time is up.
  bool waitUntil(const std::function<bool()>& done, Milliseconds timeout);
  // Runs the event loop for this long (pacing; nothing to wait on).
  void pause(Milliseconds duration);

 private slots:
  void onDeviceProperties(const QDBusMessage& message);
  void onCharacteristicProperties(const QDBusMessage& message);

 private:
  Result<QDBusMessage> call(const QString& path, const char* interface, const char* method,
                            const QVariantList& arguments, Milliseconds timeout);
  Result<QVariant> property(const QString& path, const char* interface, const char* name);
  Result<void> setProperty(const QString& path, const char* interface, const char* name, const QVariant& value);
  std::optional<QString> deviceWithService(const QString& serviceUuid, bool bondedOnly);
  void watchDevice(const QString& device);

  QDBusConnection bus_;
  QString adapter_;
  QString adapterPath_;
  QString devicePath_;
  QString notifyingPath_;
  bool connected_ = false;
  bool servicesResolved_ = false;
  int outstanding_ = 0;
  std::deque<Bytes> notifications_;
};

}  // namespace tavrin
