/*
 * Turns bluetoothd's asynchronous D-Bus interface into waiting operations by running nested Qt
 * event loops: one helper waits for a reply, another polls a condition. The signal slots run
 * inside those loops and update the link flags and the notification queue that the waiting code
 * then tests. Calls build on each other: open finds the adapter path, bondedPeer or discover gives
 * a device path, connectTo makes it the current device, and characteristic gives the path that
 * reads, writes and subscriptions take. Since slots and write callbacks can run during any wait,
 * members may have changed when a waiting call returns.
 */
#include "platform/bluezcentral/BluezCentral.h"

#include "platform/bluez/BluezTypes.h"

#include <QDBusArgument>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <utility>

namespace tavrin {

namespace {

using Clock = std::chrono::steady_clock;
// Bounds the calls that take no timeout from the caller: property reads and writes, object
// listings, and the adapter's discovery and removal calls.
constexpr BluezCentral::Milliseconds propertyTimeout{5000};
// bluetoothd sends one advertising report per scan start on the virtual
// controllers; scanning again is how a missed one is found.
constexpr BluezCentral::Milliseconds rescanInterval{4000};

QString errorText(const QDBusMessage& reply) {
  return reply.errorName() + ": " + reply.errorMessage();
}

// Copies the bytes, so the message does not depend on the caller's buffer once it is built.
QByteArray toByteArray(ByteView value) {
  return QByteArray(reinterpret_cast<const char*>(value.data()), static_cast<qsizetype>(value.size()));
}

Bytes toBytes(const QByteArray& value) {
  return Bytes(value.begin(), value.end());
}

// UUIDs are compared without regard to case, since the caller may spell them in either. A device
// without a UUIDs property yields an empty list and so offers nothing.
bool offersService(const QVariantMap& device, const QString& serviceUuid) {
  const QStringList uuids = device.value(QStringLiteral("UUIDs")).toStringList();
  return uuids.contains(serviceUuid, Qt::CaseInsensitive);
}

}  // namespace

// The map types must be registered before the first GetManagedObjects reply is cast to
// BluezManagedObjects.
BluezCentral::BluezCentral(const QDBusConnection& bus, QString adapter) : bus_(bus), adapter_(std::move(adapter)) {
  registerBluezTypes();
}

// Every waiting operation goes through here. The loop needs no timer of its own: QtDBus finishes a
// call that runs out of time with an error reply, so a timeout takes the same path as a refusal by
// bluetoothd.
BluezCentral::Result<QDBusMessage> BluezCentral::call(const QString& path, const char* interface, const char* method,
                                                      const QVariantList& arguments, Milliseconds timeout) {
  QDBusMessage message = QDBusMessage::createMethodCall(QLatin1String(bluezService), path,
                                                        QLatin1String(interface), QLatin1String(method));
  message.setArguments(arguments);
  // Asynchronous underneath, so that signals keep being handled while we wait.
  QDBusPendingCall pending = bus_.asyncCall(message, static_cast<int>(timeout.count()));
  QDBusPendingCallWatcher watcher(pending);
  QEventLoop loop;
  QObject::connect(&watcher, &QDBusPendingCallWatcher::finished, &loop, &QEventLoop::quit);
  // With the reply already in there is nothing to wait for, so the loop is skipped.
  if (!watcher.isFinished()) {
    loop.exec();
  }
  const QDBusMessage reply = watcher.reply();
  if (reply.type() == QDBusMessage::ErrorMessage) {
    return std::unexpected(QString::fromLatin1(method) + " failed: " + errorText(reply));
  }
  return reply;
}

BluezCentral::Result<QVariant> BluezCentral::property(const QString& path, const char* interface, const char* name) {
  auto reply = call(path, bluezPropertiesInterface, "Get",
                    {QString::fromLatin1(interface), QString::fromLatin1(name)}, propertyTimeout);
  if (!reply) {
    return std::unexpected(reply.error());
  }
  // Get answers with a variant inside the message, which arrives as a QDBusVariant and is
  // unwrapped here. A reply without arguments gives an invalid QVariant rather than an error,
  // which reads as false through toBool.
  return reply->arguments().value(0).value<QDBusVariant>().variant();
}

BluezCentral::Result<void> BluezCentral::setProperty(const QString& path, const char* interface, const char* name,
                                                     const QVariant& value) {
  // Set takes a D-Bus variant as its third argument. Without the QDBusVariant wrapper a bool would
  // go out as a plain boolean and the signature would not match.
  auto reply = call(path, bluezPropertiesInterface, "Set",
                    {QString::fromLatin1(interface), QString::fromLatin1(name), QVariant::fromValue(QDBusVariant(value))},
                    propertyTimeout);
  if (!reply) {
    return std::unexpected(reply.error());
  }
  return {};
}

BluezCentral::Result<void> BluezCentral::open() {
  auto reply = call(QStringLiteral("/"), bluezObjectManagerInterface, "GetManagedObjects", {}, propertyTimeout);
  if (!reply) {
    return std::unexpected(reply.error());
  }
  const auto objects = qdbus_cast<BluezManagedObjects>(reply->arguments().value(0));
  // The map is ordered by object path, so with no name given the lowest path wins, such as hci0
  // before hci1.
  for (auto it = objects.begin(); it != objects.end(); ++it) {
    const QString path = it.key().path();
    if (!it.value().contains(QLatin1String(bluezAdapterInterface))) {
      continue;
    }
    // The name is the last path element: /org/bluez/hci1 gives hci1.
    if (adapter_.isEmpty() || path.section('/', -1) == adapter_) {
      adapterPath_ = path;
      break;
    }
  }
  if (adapterPath_.isEmpty()) {
    return std::unexpected(adapter_.isEmpty() ? QStringLiteral("no Bluetooth adapter")
                                              : "no Bluetooth adapter named " + adapter_);
  }
  return setProperty(adapterPath_, bluezAdapterInterface, "Powered", true);
}

// Gives the first match in path order. A failed listing and a listing without a match both come
// back as nullopt, so a polling caller simply tries again.
std::optional<QString> BluezCentral::deviceWithService(const QString& serviceUuid, bool bondedOnly) {
  auto reply = call(QStringLiteral("/"), bluezObjectManagerInterface, "GetManagedObjects", {}, propertyTimeout);
  if (!reply) {
    return std::nullopt;
  }
  const auto objects = qdbus_cast<BluezManagedObjects>(reply->arguments().value(0));
  for (auto it = objects.begin(); it != objects.end(); ++it) {
    const QVariantMap device = it.value().value(QLatin1String(bluezDeviceInterface));
    // Objects that are not devices have no Device1 properties and give an empty map. The Adapter
    // comparison keeps out devices known through another adapter.
    if (device.isEmpty() || device.value(QStringLiteral("Adapter")).value<QDBusObjectPath>().path() != adapterPath_) {
      continue;
    }
    if (bondedOnly && !device.value(QStringLiteral("Paired")).toBool()) {
      continue;
    }
    if (offersService(device, serviceUuid)) {
      return it.key().path();
    }
  }
  return std::nullopt;
}

std::optional<QString> BluezCentral::bondedPeer(const QString& serviceUuid) {
  return deviceWithService(serviceUuid, true);
}

// Scans in rounds until the deadline. With a timeout of 10 s the rounds wait at most 4 s, 4 s and
// then about 2 s, less the time spent in the calls between them. A timeout of zero or less starts
// no scan and reports that nothing was found.
BluezCentral::Result<QString> BluezCentral::discover(const QString& serviceUuid, Milliseconds timeout) {
  QVariantMap filter{{QStringLiteral("Transport"), QStringLiteral("le")},
                     {QStringLiteral("UUIDs"), QStringList{serviceUuid}}};
  if (auto set = call(adapterPath_, bluezAdapterInterface, "SetDiscoveryFilter", {filter}, propertyTimeout); !set) {
    return std::unexpected(set.error());
  }
  const auto deadline = Clock::now() + timeout;
  std::optional<QString> found;
  while (!found && Clock::now() < deadline) {
    if (auto start = call(adapterPath_, bluezAdapterInterface, "StartDiscovery", {}, propertyTimeout); !start) {
      return std::unexpected(start.error());
    }
    const auto left = std::chrono::duration_cast<Milliseconds>(deadline - Clock::now());
    // The condition is tested before the first wait, so a device bluetoothd already lists is found
    // at once. It is also tested when no time is left, and the round still reaches StopDiscovery.
    waitUntil([&] { return (found = deviceWithService(serviceUuid, false)).has_value(); },
              std::min(left, rescanInterval));
    // Ends the scan after a find as well as between rounds. Its result is ignored: a device
    // already found stands even if stopping fails.
    call(adapterPath_, bluezAdapterInterface, "StopDiscovery", {}, propertyTimeout);
  }
  if (!found) {
    return std::unexpected(QStringLiteral("no receiver found"));
  }
  return *found;
}

// One device is watched at a time, so signals from the previous one cannot alter the flags of the
// new one. The flags are not reset here; connectTo reads them afresh right after.
void BluezCentral::watchDevice(const QString& device) {
  if (devicePath_ == device) {
    return;
  }
  if (!devicePath_.isEmpty()) {
    bus_.disconnect(QLatin1String(bluezService), devicePath_, QLatin1String(bluezPropertiesInterface),
                    QStringLiteral("PropertiesChanged"), this, SLOT(onDeviceProperties(QDBusMessage)));
  }
  devicePath_ = device;
  bus_.connect(QLatin1String(bluezService), devicePath_, QLatin1String(bluezPropertiesInterface),
               QStringLiteral("PropertiesChanged"), this, SLOT(onDeviceProperties(QDBusMessage)));
}

// The signal carries the interface name and then the properties that changed, so a flag missing
// from the map keeps its value. The exception is a lost link: Connected going false also clears
// servicesResolved_, so that a later connect does not take the old services for resolved.
void BluezCentral::onDeviceProperties(const QDBusMessage& message) {
  if (message.arguments().value(0).toString() != QLatin1String(bluezDeviceInterface)) {
    return;
  }
  const QVariantMap changed = qdbus_cast<QVariantMap>(message.arguments().value(1));
  if (changed.contains(QStringLiteral("Connected"))) {
    connected_ = changed.value(QStringLiteral("Connected")).toBool();
    if (!connected_) {
      servicesResolved_ = false;
    }
  }
  if (changed.contains(QStringLiteral("ServicesResolved"))) {
    servicesResolved_ = changed.value(QStringLiteral("ServicesResolved")).toBool();
  }
}

BluezCentral::Result<void> BluezCentral::connectTo(const QString& device, Milliseconds timeout) {
  // Watching starts before the flags are read, so a change that falls between the two is still
  // seen.
  watchDevice(device);
  // A property that cannot be read counts as false, which leads on to a Connect call instead of an
  // early failure.
  const auto refresh = [this] {
    connected_ = property(devicePath_, bluezDeviceInterface, "Connected").value_or(false).toBool();
    servicesResolved_ = property(devicePath_, bluezDeviceInterface, "ServicesResolved").value_or(false).toBool();
  };
  refresh();
  // A link left up (by an earlier run of ours) is used as it is.
  if (connected_ && servicesResolved_) {
    return {};
  }
  if (auto done = call(devicePath_, bluezDeviceInterface, "Connect", {}, timeout); !done) {
    return std::unexpected(done.error());
  }
  // The Connected signal may not have been handled when Connect answers. With connected_ still
  // false the wait below would end at once and report a failure.
  refresh();
  // The wait also ends when the link drops, hence the second look at servicesResolved_. Connect
  // and this wait each get the full timeout, so the whole can take about twice as long.
  if (!waitUntil([this] { return servicesResolved_ || !connected_; }, timeout) || !servicesResolved_) {
    return std::unexpected(QStringLiteral("services not resolved"));
  }
  return {};
}

// Works on the device set by connectTo. If Paired cannot be read, pairing is attempted anyway.
BluezCentral::Result<void> BluezCentral::bond(Milliseconds timeout) {
  if (property(devicePath_, bluezDeviceInterface, "Paired").value_or(false).toBool()) {
    return {};
  }
  if (auto done = call(devicePath_, bluezDeviceInterface, "Pair", {}, timeout); !done) {
    return std::unexpected(done.error());
  }
  return {};
}

BluezCentral::Result<void> BluezCentral::disconnect(Milliseconds timeout) {
  if (devicePath_.isEmpty()) {
    return {};
  }
  if (auto done = call(devicePath_, bluezDeviceInterface, "Disconnect", {}, timeout); !done) {
    return std::unexpected(done.error());
  }
  // The answer to Disconnect decides the result; this wait gives the signal time to arrive, so
  // that isConnected is up to date afterwards.
  waitUntil([this] { return !connected_; }, timeout);
  return {};
}

BluezCentral::Result<void> BluezCentral::forget(const QString& device) {
  // RemoveDevice takes an object path, a D-Bus type of its own, so a plain string would not match
  // its signature.
  if (auto done = call(adapterPath_, bluezAdapterInterface, "RemoveDevice",
                       {QVariant::fromValue(QDBusObjectPath(device))}, propertyTimeout);
      !done) {
    return std::unexpected(done.error());
  }
  return {};
}

BluezCentral::Result<QString> BluezCentral::characteristic(const QString& uuid) {
  auto reply = call(QStringLiteral("/"), bluezObjectManagerInterface, "GetManagedObjects", {}, propertyTimeout);
  if (!reply) {
    return std::unexpected(reply.error());
  }
  const auto objects = qdbus_cast<BluezManagedObjects>(reply->arguments().value(0));
  for (auto it = objects.begin(); it != objects.end(); ++it) {
    const QVariantMap properties = it.value().value(QLatin1String(bluezGattCharacteristicInterface));
    // The slash limits the match to objects below the device: without it a device path ending in
    // dev_1 would also match one ending in dev_10.
    if (it.key().path().startsWith(devicePath_ + '/') &&
        properties.value(QStringLiteral("UUID")).toString().compare(uuid, Qt::CaseInsensitive) == 0) {
      return it.key().path();
    }
  }
  return std::unexpected("no characteristic " + uuid);
}

BluezCentral::Result<Bytes> BluezCentral::read(const QString& characteristic, Milliseconds timeout) {
  auto reply = call(characteristic, bluezGattCharacteristicInterface, "ReadValue", {QVariantMap{}}, timeout);
  if (!reply) {
    return std::unexpected(reply.error());
  }
  return toBytes(reply->arguments().value(0).toByteArray());
}

BluezCentral::Result<void> BluezCentral::write(const QString& characteristic, ByteView value, bool withResponse,
                                               Milliseconds timeout) {
  // A request is acknowledged by the peer; a command is not, so success then says nothing about
  // its arrival there.
  const QVariantMap options{{QStringLiteral("type"), withResponse ? QStringLiteral("request") : QStringLiteral("command")}};
  if (auto done = call(characteristic, bluezGattCharacteristicInterface, "WriteValue",
                       {toByteArray(value), options}, timeout);
      !done) {
    return std::unexpected(done.error());
  }
  return {};
}

// The value is copied into the message and need not outlive this call. The callback must not be
// empty, and it runs from whichever event loop is active, possibly inside another waiting call.
void BluezCentral::writeLater(const QString& characteristic, ByteView value, bool withResponse,
                              std::function<void(std::optional<QString> error)> done) {
  QDBusMessage message =
      QDBusMessage::createMethodCall(QLatin1String(bluezService), characteristic,
                                     QLatin1String(bluezGattCharacteristicInterface), QStringLiteral("WriteValue"));
  const QVariantMap options{{QStringLiteral("type"), withResponse ? QStringLiteral("request") : QStringLiteral("command")}};
  message.setArguments({toByteArray(value), options});
  ++outstanding_;
  // The watcher belongs to this object, so destroying the object drops the callbacks still due.
  // After 10 s without an answer the call finishes with an error, which also brings the count
  // down.
  auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(message, 10000), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, done = std::move(done)](QDBusPendingCallWatcher* w) {
    // Counted down before the callback, so that it sees the free place and may send again: with
    // three writes out, the first callback reads 2.
    --outstanding_;
    const QDBusMessage reply = w->reply();
    // The watcher is still emitting its signal here, so it is deleted later from the event loop.
    w->deleteLater();
    done(reply.type() == QDBusMessage::ErrorMessage ? std::optional<QString>(errorText(reply)) : std::nullopt);
  });
}

BluezCentral::Result<void> BluezCentral::subscribe(const QString& characteristic, Milliseconds timeout) {
  // The path and the signal connection are set before StartNotify, otherwise the first
  // notifications could be missed. There is one path, so subscribing to another characteristic
  // makes the slot ignore the earlier one.
  notifyingPath_ = characteristic;
  bus_.connect(QLatin1String(bluezService), characteristic, QLatin1String(bluezPropertiesInterface),
               QStringLiteral("PropertiesChanged"), this, SLOT(onCharacteristicProperties(QDBusMessage)));
  if (auto done = call(characteristic, bluezGattCharacteristicInterface, "StartNotify", {}, timeout); !done) {
    return std::unexpected(done.error());
  }
  const bool notifying = waitUntil(
      [&] { return property(characteristic, bluezGattCharacteristicInterface, "Notifying").value_or(false).toBool(); },
      timeout);
  if (!notifying) {
    return std::unexpected(QStringLiteral("notifications not started"));
  }
  return {};
}

void BluezCentral::onCharacteristicProperties(const QDBusMessage& message) {
  if (message.path() != notifyingPath_ ||
      message.arguments().value(0).toString() != QLatin1String(bluezGattCharacteristicInterface)) {
    return;
  }
  const QVariantMap changed = qdbus_cast<QVariantMap>(message.arguments().value(1));
  // Changes of other properties, such as Notifying, come through the same signal and must not
  // enter the queue.
  if (changed.contains(QStringLiteral("Value"))) {
    notifications_.push_back(toBytes(changed.value(QStringLiteral("Value")).toByteArray()));
  }
}

// Hands out notifications in order of arrival. One already queued is returned at once, even with a
// timeout of zero, and a disconnect does not empty the queue.
std::optional<Bytes> BluezCentral::nextNotification(Milliseconds timeout) {
  if (!waitUntil([this] { return !notifications_.empty(); }, timeout)) {
    return std::nullopt;
  }
  Bytes next = std::move(notifications_.front());
  notifications_.pop_front();
  return next;
}

// Tests the condition first, then after each nap of at most 20 ms: a 50 ms timeout gives naps of
// about 20, 20 and 10 ms. Polling also suits conditions that no signal announces. A condition that
// itself calls bluetoothd can run past the timeout by the length of that call.
bool BluezCentral::waitUntil(const std::function<bool()>& done, Milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (!done()) {
    const auto left = std::chrono::duration_cast<Milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) {
      return false;
    }
    QEventLoop loop;
    QTimer::singleShot(std::min(left, Milliseconds(20)), &loop, &QEventLoop::quit);
    loop.exec();
  }
  return true;
}

void BluezCentral::pause(Milliseconds duration) {
  QEventLoop loop;
  // A coarse timer may be off by some percent of the interval, too much for pacing, so a precise
  // one is asked for.
  QTimer::singleShot(duration, Qt::PreciseTimer, &loop, &QEventLoop::quit);
  loop.exec();
}

}  // namespace tavrin
