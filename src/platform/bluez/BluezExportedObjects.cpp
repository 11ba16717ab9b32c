/*
 * Puts our GATT application, advertisement and pairing agent on the bus under one root path and
 * translates between bluetoothd's calls and the peripheral manager's delegate. Calls arrive at the
 * router on the command thread; what it does not serve there is queued to this object's thread,
 * where handleMessage() checks the sender and handleCall() picks the handler by path and
 * interface. Reads and writes wait in pending_ until respond() answers them. Whatever changes the
 * publication, the advertisement or bluetoothd's owner must end in refreshRoute(), because the
 * command thread sees only that snapshot.
 */
#include "platform/bluez/BluezExportedObjects.h"

#include "platform/bluez/BluezAgent.h"
#include "platform/bluez/BluezCentralIdentity.h"
#include "platform/bluez/BluezErrors.h"
#include "transport/CharacteristicProperty.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusMetaType>
#include <QDBusVariant>
#include <QPointer>

#include <sys/syscall.h>
#include <unistd.h>

#include <utility>

namespace tavrin {

namespace {

// Both texts are read as Latin-1, so pass plain ASCII literals.
QDBusMessage errorReply(const QDBusMessage& call, const char* name, const char* text) {
  return call.createErrorReply(QLatin1String(name), QLatin1String(text));
}

QDBusMessage unknownMethod(const QDBusMessage& call) {
  return errorReply(call, "org.freedesktop.DBus.Error.UnknownMethod", "No such method");
}

// Copies the bytes, so the message stays valid after the view's owner is gone. QtDBus sends a
// QByteArray as "ay", the type BlueZ uses for characteristic values.
QByteArray byteArray(ByteView value) {
  return QByteArray(reinterpret_cast<const char*>(value.data()), static_cast<qsizetype>(value.size()));
}

}  // namespace

BluezExportedObjects::BluezExportedObjects(PeripheralManager& peripheral, PeripheralManagerDelegate& delegate,
                                           const QDBusConnection& bus, const BluezInventory& inventory, QString root)
    : peripheral_(peripheral),
      delegate_(delegate),
      bus_(bus),
      inventory_(inventory),
      root_(std::move(root)),
      agentPath_(root_ + QStringLiteral("/agent")) {
  // This function runs on the command thread, so it only queues: the call is captured by value and
  // handled later on this object's thread, in the order of arrival. The state behind
  // handleMessage() therefore needs no lock.
  router_ = std::make_unique<BluezCallRouter>([this](const QDBusMessage& call) {
    QMetaObject::invokeMethod(this, [this, call] { handleMessage(call); }, Qt::QueuedConnection);
  });
  commandThread_.setObjectName(QStringLiteral("bluez commands"));
  connect(
      &commandThread_, &QThread::started, this,
      [this] {
        // gettid names the thread that calls it, so it has to run on the command thread itself,
        // which the direct connection brings about. The signal is then queued back and emitted
        // from this object's own thread.
        const auto id = static_cast<qint64>(::syscall(SYS_gettid));
        QMetaObject::invokeMethod(this, [this, id] { emit commandThreadRunning(id); }, Qt::QueuedConnection);
      },
      Qt::DirectConnection);
  // Registered while still on this thread: QtDBus gives it a child object
  // then, which must move with it.
  registered_ = bus_.isConnected() && bus_.registerVirtualObject(root_, router_.get(), QDBusConnection::SubPath);
  // The thread starts only after the move, so the router already belongs to it when its event loop
  // begins to deliver calls.
  router_->moveToThread(&commandThread_);
  commandThread_.start();
  // QtDBus reads every call on a thread of its own, where its connection
  // object lives: a command's first hop, raised too.
  if (QObject* reader = bus_.isConnected() ? bus_.interface() : nullptr) {
    // Queued to the connection object, so that gettid runs on QtDBus's reading thread. The result
    // takes a second hop to the application's thread.
    QMetaObject::invokeMethod(
        reader,
        [self = QPointer<BluezExportedObjects>(this)] {
          const auto id = static_cast<qint64>(::syscall(SYS_gettid));
          QMetaObject::invokeMethod(
              QCoreApplication::instance(),
              [self, id] {
                // This object may have been destroyed while the two hops were under way; the
                // pointer is null then and nothing is emitted.
                if (self) {
                  emit self->busReaderRunning(id);
                }
              },
              Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
  }
}

BluezExportedObjects::~BluezExportedObjects() {
  // The order matters: first no new calls for the router, then the end of its thread, and only
  // then its deletion, when no handler can still be running in it. Calls left in pending_ are
  // answered last, so that bluetoothd need not wait for its timeout.
  if (registered_) {
    bus_.unregisterObject(root_, QDBusConnection::UnregisterTree);
  }
  // The command thread never waits for this one, so it ends promptly.
  commandThread_.quit();
  // Blocks until the call being served on the command thread, if there is one, has returned.
  commandThread_.wait();
  router_.reset();
  for (const auto& [id, call] : pending_) {
    reply(call, call.createErrorReply(bluezErrorName(ATTError::unlikelyError), QStringLiteral("Unlikely error")));
  }
}

void BluezExportedObjects::setBluetoothd(const QString& owner) {
  // An empty owner means that no bluetoothd is running: handleMessage() then refuses every call
  // and the router serves no write by itself.
  bluetoothd_ = owner;
  refreshRoute();
}

void BluezExportedObjects::withdrawAdvertisement() {
  advertisement_.reset();
  refreshRoute();
}

// What the command thread may serve by itself: a new snapshot each time.
void BluezExportedObjects::refreshRoute() {
  // The snapshot is filled completely before it is handed over and is not changed afterwards, so
  // the command thread can go on reading an older one until it has finished its call. The
  // connected devices are copied here, which means a change in the inventory reaches that thread
  // only with the next refresh.
  auto route = std::make_shared<BluezCallRouter::Route>();
  route->bluetoothd = bluetoothd_;
  route->application = application_;
  route->advertisementPath = advertisement_ ? advertisement_->path : QString();
  for (const BluezDevice& device : inventory_.connectedDevices()) {
    // A device that cannot be named as a central is left out; its writes then take the longer way
    // through handleMessage().
    if (auto central = centralOf(device)) {
      route->connected.emplace(device.path, *central);
    }
  }
  router_->setRoute(std::move(route));
}

// --- what is published -------------------------------------------------------

const BluezGattApplication& BluezExportedObjects::publish(std::uint64_t generation, const MutableService& service) {
  // The old application and its subscriptions go first, so a path noted in notifying_ cannot carry
  // over to the new one. Count on the returned reference only until the next publish() or
  // withdraw().
  withdraw();
  ++publications_;
  application_ = std::make_shared<const BluezGattApplication>(root_, generation, service);
  refreshRoute();
  return *application_;
}

// Raising publications_ lets a loop that is calling the delegate notice that the application
// changed under it. The subscriptions are dropped without an unsubscribe call to the delegate.
void BluezExportedObjects::withdraw() {
  ++publications_;
  application_.reset();
  notifying_.clear();
  refreshRoute();
}

const BluezAdvertisement& BluezExportedObjects::advertise(std::uint64_t generation, const AdvertisementData& data) {
  // The generation becomes part of the path: with root "/app" and generation 3 it is
  // "/app/advertisement3". A call for an earlier advertisement thus does not match the present
  // one.
  advertisement_.emplace(BluezAdvertisement{root_ + QStringLiteral("/advertisement") + QString::number(generation), data});
  refreshRoute();
  return *advertisement_;
}

// --- the transport's operations ----------------------------------------------

void BluezExportedObjects::respond(const ATTRequest& request, ATTError result) {
  // The request is found by the number dispatchRequest() gave it. Its entry is erased before the
  // answer goes out, so a second answer to the same request finds nothing and is ignored.
  const auto found = pending_.find(request.platformID);
  if (found == pending_.end()) {
    return;  // answered already
  }
  // A copy, because erasing the entry destroys the stored message.
  const QDBusMessage call = found->second;
  pending_.erase(found);
  if (result != ATTError::success) {
    reply(call, bluezAttErrorReply(call, result));
  } else if (call.member() == QLatin1String("ReadValue")) {
    // A successful read without a value answers with an empty byte array, since the reply has to
    // carry one.
    reply(call, call.createReply(byteArray(request.value.value_or(Bytes{}))));
  } else {
    reply(call, call.createReply());
  }
}

std::optional<std::vector<Central>> BluezExportedObjects::subscribedCentrals(
    const MutableCharacteristic& characteristic) const {
  // Two results must be told apart: nullopt says the characteristic is not in the present
  // publication, an empty list that it is published but has no subscriber.
  const auto path = application_ ? application_->pathOf(characteristic) : std::nullopt;
  if (!path) {
    return std::nullopt;
  }
  std::vector<Central> centrals;
  if (!notifying_.contains(*path)) {
    return centrals;
  }
  // StartNotify is recorded per characteristic and not per device, so once it has come, each
  // connected central that can be named counts as subscribed.
  for (const BluezDevice& device : inventory_.connectedDevices()) {
    if (auto central = centralOf(device)) {
      centrals.push_back(*central);
    }
  }
  return centrals;
}

// Sends the value as a PropertiesChanged signal, which bluetoothd passes on to the subscribed
// centrals. True means that the message was queued on the bus, not that a central has received it;
// false also covers a characteristic that is not published.
bool BluezExportedObjects::notify(ByteView value, const MutableCharacteristic& characteristic) {
  const auto path = application_ ? application_->pathOf(characteristic) : std::nullopt;
  if (!path) {
    return false;
  }
  QDBusMessage changed =
      QDBusMessage::createSignal(*path, QLatin1String(bluezPropertiesInterface), QStringLiteral("PropertiesChanged"));
  changed << QLatin1String(bluezGattCharacteristicInterface) << QVariantMap{{QStringLiteral("Value"), byteArray(value)}}
          << QStringList();
  return bus_.send(changed);
}

// Tells the delegate that each departed device has left each characteristic that was notifying.
// The set notifying_ itself stays as it is, for it changes only through StartNotify, StopNotify
// and withdraw().
void BluezExportedObjects::centralsLeft(const std::vector<BluezDevice>& departed) {
  for (const BluezDevice& device : departed) {
    const auto central = centralOf(device);  // as it was: a removed device is no longer listed
    if (!central) {
      continue;
    }
    // The delegate may publish or withdraw while it is being called. The loop therefore walks over
    // a copy of the set and stops as soon as the count differs; the next device starts again from
    // the state as it is by then.
    const std::uint64_t publication = publications_;
    const std::set<QString> notifying = notifying_;
    for (const QString& path : notifying) {
      const auto target = application_ ? application_->characteristicAt(path) : nullptr;
      if (!target || publication != publications_) {
        break;
      }
      delegate_.peripheralManagerDidUnsubscribe(peripheral_, *central, *target);
    }
  }
}

std::optional<Central> BluezExportedObjects::centralForDevice(const QString& devicePath) const {
  // For a device the inventory does not list, a record with nothing but the path is made up, and
  // centralOf() takes the address from it: ".../dev_AA_BB_CC_DD_EE_FF" gives AA:BB:CC:DD:EE:FF.
  return centralOf(inventory_.device(devicePath).value_or(BluezDevice{devicePath, {}, {}, {}, false, false, false}));
}

// A device not (yet) listed is named by the address in its path.
std::optional<Central> BluezExportedObjects::centralOf(const BluezDevice& device) const {
  const auto adapter = inventory_.adapter();
  // The slash belongs to the comparison: without it a device under ".../hci10/" would also pass as
  // one of adapter ".../hci1". Without an adapter there is no central at all, as its address is
  // half of the identifier.
  if (!adapter || !device.path.startsWith(adapter->path + QLatin1Char('/'))) {
    return std::nullopt;
  }
  const auto address =
      !device.address.isEmpty() ? std::optional<QString>(device.address) : bluezAddressFromDevicePath(device.path);
  if (!address) {
    return std::nullopt;
  }
  return Central{bluezCentralIdentifier(adapter->address, *address)};
}

// --- calls -------------------------------------------------------------------

void BluezExportedObjects::handleMessage(const QDBusMessage& message) {
  // Anyone on the bus can send to our objects: a local program must not
  // feed the transport requests in a central's name, bond through our
  // agent or withdraw our advertisement.
  if (bluetoothd_.isEmpty() || message.service() != bluetoothd_) {
    // The sender is compared with the owner as it is now, so a call still queued when bluetoothd
    // was restarted is refused as well.
    reply(message, errorReply(message, "org.freedesktop.DBus.Error.AccessDenied", "Only bluetoothd may call this"));
    return;
  }
  handleCall(message);
}

// Expects a call whose sender has been checked. Exact paths are tried first, then characteristics,
// the application's other objects and the advertisement; the characteristic fallback near the end
// has to stay behind them, since it takes whatever path is left.
void BluezExportedObjects::handleCall(const QDBusMessage& call) {
  const QString path = call.path();
  const QString interface = call.interface();
  if (path == agentPath_) {
    handleAgentCall(call);
    return;
  }
  if (application_ && path == application_->path()) {
    if (interface == QLatin1String(bluezObjectManagerInterface) && call.member() == QLatin1String("GetManagedObjects")) {
      reply(call, call.createReply(QVariant::fromValue(application_->managedObjects())));
    } else if (interface == QLatin1String(bluezPropertiesInterface)) {
      // The application's root object has no properties to show: GetAll gives an empty map and Get
      // an error.
      handleProperties(call, {});
    } else {
      reply(call, unknownMethod(call));
    }
    return;
  }
  // Every command is a characteristic call: found without building the
  // object's properties, which only a Properties call reads.
  if (interface == QLatin1String(bluezGattCharacteristicInterface) && application_) {
    // The shared pointer keeps the characteristic alive during the call, even if the delegate
    // withdraws the application meanwhile.
    if (const auto target = application_->characteristicAt(path)) {
      handleCharacteristicCall(call, target);
      return;
    }
  }
  if (const auto object = application_ ? application_->objectAt(path) : std::nullopt) {
    if (interface == QLatin1String(bluezPropertiesInterface)) {
      handleProperties(call, *object);
    } else {
      reply(call, unknownMethod(call));
    }
    return;
  }
  if (advertisement_ && path == advertisement_->path) {
    if (interface == QLatin1String(bluezPropertiesInterface)) {
      handleProperties(call, {{QLatin1String(bluezAdvertisementInterface), advertisement_->properties()}});
    } else if (interface == QLatin1String(bluezAdvertisementInterface) && call.member() == QLatin1String("Release")) {
      // Clears advertisement_, so nothing below may read it any more.
      withdrawAdvertisement();  // bluetoothd dropped it
      reply(call, call.createReply());
    } else {
      reply(call, unknownMethod(call));
    }
    return;
  }
  if (interface == QLatin1String(bluezGattCharacteristicInterface)) {
    // A request bluetoothd still had for a publication that is gone.
    reply(call, call.createErrorReply(bluezErrorName(ATTError::unlikelyError), QStringLiteral("Not published")));
    return;
  }
  reply(call, errorReply(call, "org.freedesktop.DBus.Error.UnknownObject", "No such object"));
}

void BluezExportedObjects::handleProperties(const QDBusMessage& call, const BluezInterfaceProperties& object) {
  const QString member = call.member();
  const auto& arguments = call.arguments();
  // An interface the object does not have gives an empty map here, not an error; Get for the same
  // interface ends in "No such property".
  if (member == QLatin1String("GetAll") && call.signature() == QLatin1String("s")) {
    reply(call, call.createReply(QVariant::fromValue(object.value(arguments.at(0).toString()))));
  } else if (member == QLatin1String("Get") && call.signature() == QLatin1String("ss")) {
    const QVariantMap properties = object.value(arguments.at(0).toString());
    const QString name = arguments.at(1).toString();
    if (properties.contains(name)) {
      // The D-Bus standard has Get return a variant; without the QDBusVariant around it, the value
      // would go out under its bare type.
      reply(call, call.createReply(QVariant::fromValue(QDBusVariant(properties.value(name)))));
    } else {
      reply(call, errorReply(call, "org.freedesktop.DBus.Error.InvalidArgs", "No such property"));
    }
  } else if (member == QLatin1String("Set")) {
    reply(call, errorReply(call, "org.freedesktop.DBus.Error.PropertyReadOnly", "Read-only property"));
  } else {
    reply(call, unknownMethod(call));
  }
}

void BluezExportedObjects::handleCharacteristicCall(const QDBusMessage& call,
                                                    const std::shared_ptr<MutableCharacteristic>& target) {
  const QString member = call.member();
  if (member == QLatin1String("ReadValue")) {
    handleRead(call, target);
  } else if (member == QLatin1String("WriteValue")) {
    handleWrite(call, target);
  } else if (member == QLatin1String("StartNotify")) {
    handleNotifying(call, target, true);
  } else if (member == QLatin1String("StopNotify")) {
    handleNotifying(call, target, false);
  } else if (member == QLatin1String("AcquireWrite") || member == QLatin1String("AcquireNotify") ||
             member == QLatin1String("Confirm")) {
    // Not offered (see the class comment).
    reply(call, errorReply(call, "org.bluez.Error.NotSupported", "Not supported"));
  } else {
    reply(call, unknownMethod(call));
  }
}

// bluetoothd names the central in "device" and passes "offset" only when it
// is not zero; a request without a usable device is answered here.
std::optional<Central> BluezExportedObjects::centralFor(const QVariantMap& options, std::uint16_t& offset) const {
  // A missing "device" yields an invalid variant, whose type differs too, so one test covers both
  // a missing and a mistyped entry.
  const QVariant device = options.value(QStringLiteral("device"));
  if (device.metaType() != QMetaType::fromType<QDBusObjectPath>()) {
    return std::nullopt;
  }
  offset = 0;
  if (options.contains(QStringLiteral("offset"))) {
    const QVariant given = options.value(QStringLiteral("offset"));
    // Only the unsigned 16-bit D-Bus type is taken. Another number type makes the request
    // malformed instead of being cut down to 0..65535.
    if (given.metaType() != QMetaType::fromType<ushort>()) {
      return std::nullopt;
    }
    offset = given.value<ushort>();
  }
  return centralForDevice(device.value<QDBusObjectPath>().path());
}

void BluezExportedObjects::handleRead(const QDBusMessage& call, const std::shared_ptr<MutableCharacteristic>& target) {
  std::uint16_t offset = 0;
  // The signature is tested before the argument is read; a call of another shape falls through to
  // the "Malformed request" answer.
  const auto central = call.signature() == QLatin1String("a{sv}")
                           ? centralFor(qdbus_cast<QVariantMap>(call.arguments().at(0)), offset)
                           : std::nullopt;
  if (!central) {
    reply(call, call.createErrorReply(bluezErrorName(ATTError::unlikelyError), QStringLiteral("Malformed request")));
    return;
  }
  // The last 0 is a placeholder that dispatchRequest() replaces with the request's number.
  dispatchRequest(call, ATTRequest{*central, target, offset, std::nullopt, 0}, true);
}

void BluezExportedObjects::handleWrite(const QDBusMessage& call, const std::shared_ptr<MutableCharacteristic>& target) {
  std::optional<Bytes> value;
  QVariantMap options;
  const auto& arguments = call.arguments();
  if (call.signature() == QLatin1String("aya{sv}")) {
    const QByteArray bytes = arguments.at(0).toByteArray();
    // An empty array still counts as a value, of zero bytes; only the form without an array leaves
    // the value unset.
    value = Bytes(bytes.begin(), bytes.end());
    options = qdbus_cast<QVariantMap>(arguments.at(1));
  } else if (call.signature() == QLatin1String("a{sv}")) {
    options = qdbus_cast<QVariantMap>(arguments.at(0));  // a write that carries no value
  }
  std::uint16_t offset = 0;
  // Options stay empty if the signature was neither of the two, so a call of unknown shape is
  // refused here together with one that names no device.
  const auto central = options.isEmpty() ? std::nullopt : centralFor(options, offset);
  if (!central) {
    reply(call, call.createErrorReply(bluezErrorName(ATTError::unlikelyError), QStringLiteral("Malformed request")));
    return;
  }
  dispatchRequest(call, ATTRequest{*central, target, offset, std::move(value), 0}, false);
}

// Turns one D-Bus call into one delegate call. The call is stored before the delegate runs,
// because respond() is called from inside that callback and must find it.
void BluezExportedObjects::dispatchRequest(const QDBusMessage& call, ATTRequest request, bool isRead) {
  const std::uint64_t id = ++lastRequestID_;
  request.platformID = id;
  pending_.emplace(id, call);
  if (isRead) {
    delegate_.peripheralManagerDidReceiveRead(peripheral_, request);
  } else {
    delegate_.peripheralManagerDidReceiveWrites(peripheral_, {request});
  }
  // Looked up again by number, as respond() has normally erased the entry by now. If request 7 was
  // answered, nothing is found under 7 and no second reply goes out.
  if (const auto left = pending_.find(id); left != pending_.end()) {
    // The transport answers before its callback returns; never leave
    // bluetoothd waiting if it did not.
    const QDBusMessage unanswered = left->second;
    pending_.erase(left);
    reply(unanswered, unanswered.createErrorReply(bluezErrorName(ATTError::unlikelyError), QStringLiteral("Unanswered")));
  }
}

void BluezExportedObjects::handleNotifying(const QDBusMessage& call,
                                           const std::shared_ptr<MutableCharacteristic>& target, bool on) {
  if (!(target->properties() & CharacteristicProperty::notify)) {
    reply(call, errorReply(call, "org.bluez.Error.NotSupported", "Not supported"));
    return;
  }
  // The answer is sent before the delegate is told, so bluetoothd does not wait for what the
  // delegate does.
  const QString path = call.path();
  reply(call, call.createReply());
  if (on) {
    // The delegate hears nothing of a start; the new subscribers show up in subscribedCentrals().
    // A repeated StartNotify changes nothing, as the set holds a path once.
    notifying_.insert(path);
    return;
  }
  // A StopNotify for a characteristic that was not notifying still gets its success reply, but the
  // delegate is not called.
  if (notifying_.erase(path) == 0) {
    return;
  }
  // The last subscriber is gone: every connected central counted as one.
  const std::uint64_t publication = publications_;
  for (const BluezDevice& device : inventory_.connectedDevices()) {
    const auto central = centralOf(device);
    if (!central) {
      continue;
    }
    delegate_.peripheralManagerDidUnsubscribe(peripheral_, *central, *target);
    // The delegate has published or withdrawn during the call, so this characteristic belongs to
    // an application that is gone and the remaining centrals are not reported for it.
    if (publication != publications_) {
      break;
    }
  }
}

void BluezExportedObjects::handleAgentCall(const QDBusMessage& call) {
  // D-Bus lets a caller leave out the interface, so an empty one is accepted as the agent's.
  if (call.interface() != QLatin1String(bluezAgentInterface) && !call.interface().isEmpty()) {
    reply(call, unknownMethod(call));
    return;
  }
  const auto adapter = inventory_.adapter();
  // An agent is made for each call; what has to last from one call to the next is kept in
  // bondingWindow_. Without an adapter it gets an empty path.
  const BluezAgent agent(adapter ? adapter->path : QString(),
                         [this](const QString& path) { return inventory_.device(path); }, bondingWindow_);
  const auto outcome = agent.handle(call);
  reply(call, outcome.reply);
  // The signals follow the reply, so bluetoothd has been sent its answer before listeners act on
  // the outcome.
  if (outcome.bondAccepted) {
    emit linkPairedByOwnAgent();
  } else if (outcome.bondRefused) {
    emit linkPairingRefusedByOwnAgent();
  }
}

void BluezExportedObjects::reply(const QDBusMessage& call, const QDBusMessage& answer) {
  // The answers in this class all pass through here, so handlers need not care whether the caller
  // wants one: for a write command without a reply, even an error is dropped at this point.
  if (call.isReplyRequired()) {
    bus_.send(answer);
  }
}

}  // namespace tavrin
