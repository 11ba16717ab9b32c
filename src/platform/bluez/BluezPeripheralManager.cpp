#include "platform/bluez/BluezPeripheralManager.h"

#include "platform/bluez/BluezAgent.h"
#include "platform/bluez/BluezCentralIdentity.h"
#include "platform/bluez/BluezErrors.h"
#include "platform/bluez/BluezExportedObjects.h"
#include "transport/CharacteristicProperty.h"

#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QTimer>

namespace tavrin {

using namespace bluez;

namespace {

const QString accessDeniedError = QStringLiteral("org.freedesktop.DBus.Error.AccessDenied");

QString describe(const QDBusMessage& error) {
  return error.errorMessage().isEmpty() ? error.errorName() : error.errorMessage();
}

QDBusMessage errorReply(const QDBusMessage& call, const char* name, const char* text) {
  return call.createErrorReply(QLatin1String(name), QLatin1String(text));
}

}  // namespace

BluezPeripheralManager::BluezPeripheralManager(PeripheralManagerDelegate& delegate, const QDBusConnection& bus)
    : BluezPeripheralManager(delegate, bus, Options{}) {}

BluezPeripheralManager::BluezPeripheralManager(PeripheralManagerDelegate& delegate, const QDBusConnection& bus,
                                               Options options)
    : delegate_(delegate), bus_(bus), options_(std::move(options)) {
  registerTypes();
  agentPath_ = options_.objectRoot + QStringLiteral("/agent");
  exported_ = std::make_unique<BluezExportedObjects>([this](const QDBusMessage& message) { return handleMessage(message); },
                                                     [this](const QString& path) { return introspect(path); });
  exportedOK_ = bus_.isConnected() &&
                bus_.registerVirtualObject(options_.objectRoot, exported_.get(), QDBusConnection::SubPath);

  const QString service = QLatin1String(bluez::service);
  bus_.connect(service, QStringLiteral("/"), QLatin1String(objectManagerInterface), QStringLiteral("InterfacesAdded"),
               this, SLOT(onInterfacesAdded(QDBusMessage)));
  bus_.connect(service, QStringLiteral("/"), QLatin1String(objectManagerInterface), QStringLiteral("InterfacesRemoved"),
               this, SLOT(onInterfacesRemoved(QDBusMessage)));
  bus_.connect(service, QString(), QLatin1String(propertiesInterface), QStringLiteral("PropertiesChanged"), this,
               SLOT(onPropertiesChanged(QDBusMessage)));

  watcher_ = new QDBusServiceWatcher(service, bus_, QDBusServiceWatcher::WatchForOwnerChange, this);
  connect(watcher_, &QDBusServiceWatcher::serviceOwnerChanged, this,
          [this](const QString&, const QString&, const QString& owner) {
            if (!owner.isEmpty()) {
              bluezAppeared(owner);
            } else if (!bluezOwner_.isEmpty()) {
              bluezVanished();
            }
          });
  // The state report always comes from the event loop, never from here.
  QTimer::singleShot(0, this, [this] { lookForBluez(); });
}

BluezPeripheralManager::~BluezPeripheralManager() {
  if (!bluezOwner_.isEmpty()) {
    dropPublication();
    if (options_.ownAgent) {
      tellBluez(QStringLiteral("/org/bluez"), agentManagerInterface, "UnregisterAgent",
                {QVariant::fromValue(QDBusObjectPath(agentPath_))});
    }
  }
  for (const auto& [id, call] : pending_) {
    reply(call, call.createErrorReply(errorName(ATTError::unlikelyError), QStringLiteral("Unlikely error")));
  }
  if (exportedOK_) {
    bus_.unregisterObject(options_.objectRoot, QDBusConnection::UnregisterTree);
  }
}

// --- bluetoothd --------------------------------------------------------------

void BluezPeripheralManager::lookForBluez() {
  if (!bus_.isConnected() || !exportedOK_) {
    lookedUp_ = true;
    updateState();
    return;
  }
  QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                                     QStringLiteral("/org/freedesktop/DBus"),
                                                     QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetNameOwner"));
  call << QLatin1String(bluez::service);
  auto* pending = new QDBusPendingCallWatcher(bus_.asyncCall(call, static_cast<int>(options_.callTimeout.count())), this);
  connect(pending, &QDBusPendingCallWatcher::finished, this, [this, pending] {
    pending->deleteLater();
    const QDBusMessage answer = pending->reply();
    const bool first = !lookedUp_;
    lookedUp_ = true;
    if (answer.type() == QDBusMessage::ReplyMessage && answer.signature() == QLatin1String("s")) {
      if (bluezOwner_.isEmpty()) {
        bluezAppeared(answer.arguments().at(0).toString());
      }
    } else if (first) {
      updateState();
    }
  });
}

void BluezPeripheralManager::bluezAppeared(const QString& owner) {
  if (owner == bluezOwner_) {
    return;
  }
  forgetBluez();
  if (state_ == PeripheralManagerState::poweredOn) {
    // The name passed straight to a new bluetoothd: what was published is
    // gone, so the transport must publish again once this one is probed.
    state_ = PeripheralManagerState::resetting;
    adapterInUse_.clear();
    delegate_.peripheralManagerDidUpdateState(*this);
  }
  bluezOwner_ = owner;
  everSeen_ = true;
  accessDenied_ = false;
  probe();
}

void BluezPeripheralManager::bluezVanished() {
  forgetBluez();
  updateState();
}

// Nothing to unregister: a bluetoothd that went or came forgot all of it.
void BluezPeripheralManager::forgetBluez() {
  ++epoch_;
  bluezOwner_.clear();
  inventoryReady_ = false;
  inventory_.clear();
  app_.reset();
  appRegistered_ = false;
  advertisement_.reset();
  notifying_.clear();
}

void BluezPeripheralManager::probe() {
  callBluez(QStringLiteral("/"), objectManagerInterface, "GetManagedObjects", {}, [this](const QDBusMessage& answer) {
    if (answer.type() == QDBusMessage::ReplyMessage && answer.signature() == QLatin1String(managedObjectsSignature)) {
      inventory_.reset(qdbus_cast<ManagedObjects>(answer.arguments().at(0)));
    } else {
      inventory_.clear();  // a bluetoothd that cannot list its objects offers no adapter
    }
    inventoryReady_ = true;
    registerAgent();
    updateState();
  });
}

void BluezPeripheralManager::callBluez(const QString& path, const char* interface, const char* method,
                                       const QVariantList& arguments, ReplyHandler done) {
  QDBusMessage call =
      QDBusMessage::createMethodCall(bluezOwner_, path, QLatin1String(interface), QLatin1String(method));
  call.setArguments(arguments);
  call.setAutoStartService(false);
  const std::uint64_t epoch = epoch_;
  auto* pending = new QDBusPendingCallWatcher(bus_.asyncCall(call, static_cast<int>(options_.callTimeout.count())), this);
  connect(pending, &QDBusPendingCallWatcher::finished, this, [this, pending, epoch, done = std::move(done)] {
    pending->deleteLater();
    if (epoch != epoch_) {
      return;  // an answer from a bluetoothd that has gone since
    }
    const QDBusMessage answer = pending->reply();
    if (answer.type() == QDBusMessage::ErrorMessage && answer.errorName() == accessDeniedError) {
      accessDenied_ = true;
      updateState();
      return;
    }
    if (done) {
      done(answer);
    }
  });
}

void BluezPeripheralManager::tellBluez(const QString& path, const char* interface, const char* method,
                                       const QVariantList& arguments) {
  QDBusMessage call =
      QDBusMessage::createMethodCall(bluezOwner_, path, QLatin1String(interface), QLatin1String(method));
  call.setArguments(arguments);
  call.setAutoStartService(false);
  bus_.send(call);  // the answer does not matter
}

void BluezPeripheralManager::registerAgent() {
  if (!options_.ownAgent || !inventory_.hasAgentManager()) {
    return;
  }
  // Registering makes us the default agent only if there is none.
  callBluez(QStringLiteral("/org/bluez"), agentManagerInterface, "RegisterAgent",
            {QVariant::fromValue(QDBusObjectPath(agentPath_)), QStringLiteral("NoInputNoOutput")}, nullptr);
}

PeripheralManagerState BluezPeripheralManager::evaluateState() const {
  if (!lookedUp_) {
    return PeripheralManagerState::unknown;
  }
  if (accessDenied_) {
    return PeripheralManagerState::unauthorized;
  }
  if (bluezOwner_.isEmpty()) {
    return everSeen_ ? PeripheralManagerState::resetting : PeripheralManagerState::unsupported;
  }
  if (!inventoryReady_) {
    return state_;
  }
  const auto adapter = inventory_.adapter();
  if (!adapter || !adapter->canAdvertise) {
    return PeripheralManagerState::unsupported;
  }
  return adapter->powered ? PeripheralManagerState::poweredOn : PeripheralManagerState::poweredOff;
}

void BluezPeripheralManager::updateState() {
  const PeripheralManagerState next = evaluateState();
  if (state_ == PeripheralManagerState::poweredOn && next == PeripheralManagerState::poweredOn &&
      inventory_.adapter()->path != adapterInUse_) {
    // Another adapter took over: leave the old one first.
    dropPublication();
    state_ = PeripheralManagerState::resetting;
    delegate_.peripheralManagerDidUpdateState(*this);
  }
  if (next == state_) {
    return;
  }
  if (state_ == PeripheralManagerState::poweredOn) {
    dropPublication();
  }
  state_ = next;
  adapterInUse_ = next == PeripheralManagerState::poweredOn ? inventory_.adapter()->path : QString();
  delegate_.peripheralManagerDidUpdateState(*this);
}

bool BluezPeripheralManager::canPublish() const {
  return state_ == PeripheralManagerState::poweredOn && !bluezOwner_.isEmpty() && !adapterInUse_.isEmpty();
}

void BluezPeripheralManager::dropPublication() {
  removeAllServices();
  if (advertisement_) {
    if (!bluezOwner_.isEmpty() && !adapterInUse_.isEmpty()) {
      tellBluez(adapterInUse_, advertisingManagerInterface, "UnregisterAdvertisement",
                {QVariant::fromValue(QDBusObjectPath(advertisement_->path))});
    }
    advertisement_.reset();
  }
  ++advertisementGeneration_;
}

void BluezPeripheralManager::onInterfacesAdded(const QDBusMessage& message) {
  if (!inventoryReady_ || message.signature() != QLatin1String("oa{sa{sv}}")) {
    return;
  }
  const QString path = message.arguments().at(0).value<QDBusObjectPath>().path();
  centralsLeft(inventory_.interfacesAdded(path, qdbus_cast<InterfaceProperties>(message.arguments().at(1))));
  updateState();
}

void BluezPeripheralManager::onInterfacesRemoved(const QDBusMessage& message) {
  if (!inventoryReady_ || message.signature() != QLatin1String("oas")) {
    return;
  }
  const QString path = message.arguments().at(0).value<QDBusObjectPath>().path();
  centralsLeft(inventory_.interfacesRemoved(path, message.arguments().at(1).toStringList()));
  updateState();
}

void BluezPeripheralManager::onPropertiesChanged(const QDBusMessage& message) {
  if (!inventoryReady_ || message.signature() != QLatin1String("sa{sv}as")) {
    return;
  }
  const auto& arguments = message.arguments();
  centralsLeft(inventory_.propertiesChanged(message.path(), arguments.at(0).toString(),
                                            qdbus_cast<QVariantMap>(arguments.at(1)), arguments.at(2).toStringList()));
  updateState();
}

// A central that left is no longer subscribed to anything.
void BluezPeripheralManager::centralsLeft(const std::vector<BluezDevice>& departed) {
  for (const BluezDevice& device : departed) {
    const auto central = centralOf(device);  // as it was: a removed device is no longer listed
    if (!central) {
      continue;
    }
    const std::uint64_t generation = appGeneration_;
    const std::set<QString> notifying = notifying_;
    for (const QString& path : notifying) {
      const auto target = app_ ? app_->characteristicAt(path) : nullptr;
      if (!target || generation != appGeneration_) {
        break;
      }
      delegate_.peripheralManagerDidUnsubscribe(*this, *central, *target);
    }
  }
}

std::optional<Central> BluezPeripheralManager::centralForDevice(const QString& devicePath) const {
  return centralOf(inventory_.device(devicePath).value_or(BluezDevice{devicePath, {}, {}, {}, false, false, false}));
}

// A device not (yet) listed is named by the address in its path.
std::optional<Central> BluezPeripheralManager::centralOf(const BluezDevice& device) const {
  const auto adapter = inventory_.adapter();
  if (!adapter || !device.path.startsWith(adapter->path + QLatin1Char('/'))) {
    return std::nullopt;
  }
  const auto address =
      !device.address.isEmpty() ? std::optional<QString>(device.address) : addressFromDevicePath(device.path);
  if (!address) {
    return std::nullopt;
  }
  return Central{centralIdentifier(adapter->address, *address)};
}

// --- the transport's operations ----------------------------------------------

void BluezPeripheralManager::removeAllServices() {
  ++appGeneration_;
  if (app_ && !bluezOwner_.isEmpty() && !adapterInUse_.isEmpty()) {
    tellBluez(adapterInUse_, gattManagerInterface, "UnregisterApplication",
              {QVariant::fromValue(QDBusObjectPath(app_->path()))});
  }
  app_.reset();
  appRegistered_ = false;
  notifying_.clear();
}

void BluezPeripheralManager::addService(const MutableService& service) {
  if (app_) {
    removeAllServices();  // one service at a time is all the transport publishes
  }
  const std::uint64_t generation = ++appGeneration_;
  if (!canPublish()) {
    QTimer::singleShot(0, this, [this, service, generation] {
      if (generation == appGeneration_) {
        delegate_.peripheralManagerDidAddService(*this, service, tr("Bluetooth is not powered on"));
      }
    });
    return;
  }
  app_.emplace(options_.objectRoot, generation, service);
  callBluez(adapterInUse_, gattManagerInterface, "RegisterApplication",
            {QVariant::fromValue(QDBusObjectPath(app_->path())), QVariantMap()},
            [this, generation](const QDBusMessage& answer) {
              if (!app_ || generation != appGeneration_) {
                return;  // removed or replaced meanwhile
              }
              const MutableService published = app_->service();
              if (answer.type() == QDBusMessage::ErrorMessage) {
                app_.reset();
                delegate_.peripheralManagerDidAddService(*this, published, describe(answer));
                return;
              }
              appRegistered_ = true;
              delegate_.peripheralManagerDidAddService(*this, published, std::nullopt);
            });
}

void BluezPeripheralManager::startAdvertising(const AdvertisementData& data) {
  const std::uint64_t generation = ++advertisementGeneration_;
  if (advertisement_ && !bluezOwner_.isEmpty() && !adapterInUse_.isEmpty()) {
    tellBluez(adapterInUse_, advertisingManagerInterface, "UnregisterAdvertisement",
              {QVariant::fromValue(QDBusObjectPath(advertisement_->path))});
  }
  advertisement_.reset();
  if (!canPublish()) {
    QTimer::singleShot(0, this, [this, generation] {
      if (generation == advertisementGeneration_) {
        delegate_.peripheralManagerDidStartAdvertising(*this, tr("Bluetooth is not powered on"));
      }
    });
    return;
  }
  advertisement_ = BluezAdvertisement{options_.objectRoot + QStringLiteral("/advertisement") + QString::number(generation),
                                      data, false};
  callBluez(adapterInUse_, advertisingManagerInterface, "RegisterAdvertisement",
            {QVariant::fromValue(QDBusObjectPath(advertisement_->path)), QVariantMap()},
            [this, generation](const QDBusMessage& answer) {
              if (!advertisement_ || generation != advertisementGeneration_) {
                return;
              }
              if (answer.type() == QDBusMessage::ErrorMessage) {
                advertisement_.reset();
                delegate_.peripheralManagerDidStartAdvertising(*this, describe(answer));
                return;
              }
              advertisement_->registered = true;
              delegate_.peripheralManagerDidStartAdvertising(*this, std::nullopt);
            });
}

void BluezPeripheralManager::respond(const ATTRequest& request, ATTError result) {
  const auto found = pending_.find(request.platformID);
  if (found == pending_.end()) {
    return;  // answered already
  }
  const QDBusMessage call = found->second;
  pending_.erase(found);
  if (result != ATTError::success) {
    reply(call, call.createErrorReply(errorName(result), QStringLiteral("ATT error 0x%1").arg(
                                                             static_cast<int>(result), 2, 16, QLatin1Char('0'))));
  } else if (call.member() == QLatin1String("ReadValue")) {
    const Bytes value = request.value.value_or(Bytes{});
    reply(call, call.createReply(
                    QByteArray(reinterpret_cast<const char*>(value.data()), static_cast<qsizetype>(value.size()))));
  } else {
    reply(call, call.createReply());
  }
}

std::optional<std::vector<Central>> BluezPeripheralManager::subscribedCentrals(
    const MutableCharacteristic& characteristic) const {
  const auto path = app_ ? app_->pathOf(characteristic) : std::nullopt;
  if (!path) {
    return std::nullopt;
  }
  std::vector<Central> centrals;
  if (!notifying_.contains(*path)) {
    return centrals;
  }
  for (const BluezDevice& device : inventory_.connectedDevices()) {
    if (auto central = centralOf(device)) {
      centrals.push_back(*central);
    }
  }
  return centrals;
}

bool BluezPeripheralManager::updateValue(ByteView value, const MutableCharacteristic& characteristic,
                                         const std::vector<Central>&) {
  const auto path = app_ ? app_->pathOf(characteristic) : std::nullopt;
  if (!path || !appRegistered_ || bluezOwner_.isEmpty()) {
    return false;
  }
  QDBusMessage changed =
      QDBusMessage::createSignal(*path, QLatin1String(propertiesInterface), QStringLiteral("PropertiesChanged"));
  changed << QLatin1String(gattCharacteristicInterface)
          << QVariantMap{{QStringLiteral("Value"),
                          QByteArray(reinterpret_cast<const char*>(value.data()), static_cast<qsizetype>(value.size()))}}
          << QStringList();
  return bus_.send(changed);
}

void BluezPeripheralManager::setDesiredConnectionLatency(ConnectionLatency, const Central&) {
  // BlueZ offers a peripheral no way to ask for connection parameters.
}

// --- our objects -------------------------------------------------------------

bool BluezPeripheralManager::handleMessage(const QDBusMessage& message) {
  const QString path = message.path();
  const QString interface = message.interface();
  if (interface == QLatin1String(introspectableInterface)) {
    return false;  // QtDBus answers from introspect()
  }
  if (path == agentPath_) {
    handleAgentCall(message);
    return true;
  }
  if (app_ && path == app_->path()) {
    if (interface == QLatin1String(objectManagerInterface) && message.member() == QLatin1String("GetManagedObjects")) {
      reply(message, message.createReply(QVariant::fromValue(app_->managedObjects())));
    } else if (interface == QLatin1String(propertiesInterface)) {
      handleProperties(message, {});
    } else {
      reply(message, errorReply(message, "org.freedesktop.DBus.Error.UnknownMethod", "No such method"));
    }
    return true;
  }
  if (app_) {
    if (const auto object = app_->objectAt(path)) {
      if (interface == QLatin1String(propertiesInterface)) {
        handleProperties(message, *object);
      } else if (const auto target = app_->characteristicAt(path);
                 target && interface == QLatin1String(gattCharacteristicInterface)) {
        handleCharacteristicCall(message, target);
      } else {
        reply(message, errorReply(message, "org.freedesktop.DBus.Error.UnknownMethod", "No such method"));
      }
      return true;
    }
  }
  if (advertisement_ && path == advertisement_->path) {
    if (interface == QLatin1String(propertiesInterface)) {
      handleProperties(message, {{QLatin1String(advertisementInterface), advertisement_->properties()}});
    } else if (interface == QLatin1String(advertisementInterface) && message.member() == QLatin1String("Release")) {
      advertisement_.reset();  // bluetoothd dropped it
      reply(message, message.createReply());
    } else {
      reply(message, errorReply(message, "org.freedesktop.DBus.Error.UnknownMethod", "No such method"));
    }
    return true;
  }
  if (interface == QLatin1String(gattCharacteristicInterface)) {
    // A request bluetoothd still had for a publication that is gone.
    reply(message, message.createErrorReply(errorName(ATTError::unlikelyError), QStringLiteral("Not published")));
    return true;
  }
  reply(message, errorReply(message, "org.freedesktop.DBus.Error.UnknownObject", "No such object"));
  return true;
}

QString BluezPeripheralManager::introspect(const QString& path) const {
  if (app_) {
    if (QString xml = app_->introspect(path); !xml.isEmpty()) {
      return xml;
    }
  }
  if (advertisement_ && path == advertisement_->path) {
    return QStringLiteral(
        "<interface name=\"org.bluez.LEAdvertisement1\"><method name=\"Release\"/>"
        "<property name=\"Type\" type=\"s\" access=\"read\"/>"
        "<property name=\"ServiceUUIDs\" type=\"as\" access=\"read\"/>"
        "<property name=\"LocalName\" type=\"s\" access=\"read\"/>"
        "<property name=\"Discoverable\" type=\"b\" access=\"read\"/></interface>");
  }
  return {};
}

void BluezPeripheralManager::handleProperties(const QDBusMessage& call, const InterfaceProperties& object) {
  const QString member = call.member();
  const auto& arguments = call.arguments();
  if (member == QLatin1String("GetAll") && call.signature() == QLatin1String("s")) {
    reply(call, call.createReply(QVariant::fromValue(object.value(arguments.at(0).toString()))));
  } else if (member == QLatin1String("Get") && call.signature() == QLatin1String("ss")) {
    const QVariantMap properties = object.value(arguments.at(0).toString());
    const QString name = arguments.at(1).toString();
    if (properties.contains(name)) {
      reply(call, call.createReply(QVariant::fromValue(QDBusVariant(properties.value(name)))));
    } else {
      reply(call, errorReply(call, "org.freedesktop.DBus.Error.InvalidArgs", "No such property"));
    }
  } else if (member == QLatin1String("Set")) {
    reply(call, errorReply(call, "org.freedesktop.DBus.Error.PropertyReadOnly", "Read-only property"));
  } else {
    reply(call, errorReply(call, "org.freedesktop.DBus.Error.UnknownMethod", "No such method"));
  }
}

void BluezPeripheralManager::handleCharacteristicCall(const QDBusMessage& call,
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
    reply(call, errorReply(call, "org.freedesktop.DBus.Error.UnknownMethod", "No such method"));
  }
}

// bluetoothd names the central in "device" and passes "offset" only when it
// is not zero; a request without a usable device is answered here.
std::optional<Central> BluezPeripheralManager::centralFor(const QVariantMap& options, std::uint16_t& offset) const {
  const QVariant device = options.value(QStringLiteral("device"));
  if (device.metaType() != QMetaType::fromType<QDBusObjectPath>()) {
    return std::nullopt;
  }
  offset = 0;
  if (options.contains(QStringLiteral("offset"))) {
    const QVariant given = options.value(QStringLiteral("offset"));
    if (given.metaType() != QMetaType::fromType<ushort>()) {
      return std::nullopt;
    }
    offset = given.value<ushort>();
  }
  return centralForDevice(device.value<QDBusObjectPath>().path());
}

void BluezPeripheralManager::handleRead(const QDBusMessage& call, const std::shared_ptr<MutableCharacteristic>& target) {
  std::uint16_t offset = 0;
  const auto central = call.signature() == QLatin1String("a{sv}")
                           ? centralFor(qdbus_cast<QVariantMap>(call.arguments().at(0)), offset)
                           : std::nullopt;
  if (!central) {
    reply(call, call.createErrorReply(errorName(ATTError::unlikelyError), QStringLiteral("Malformed request")));
    return;
  }
  dispatchRequest(call, ATTRequest{*central, target, offset, std::nullopt, 0}, true);
}

void BluezPeripheralManager::handleWrite(const QDBusMessage& call, const std::shared_ptr<MutableCharacteristic>& target) {
  std::optional<Bytes> value;
  QVariantMap options;
  const auto& arguments = call.arguments();
  if (call.signature() == QLatin1String("aya{sv}")) {
    const QByteArray bytes = arguments.at(0).toByteArray();
    value = Bytes(bytes.begin(), bytes.end());
    options = qdbus_cast<QVariantMap>(arguments.at(1));
  } else if (call.signature() == QLatin1String("a{sv}")) {
    options = qdbus_cast<QVariantMap>(arguments.at(0));  // a write that carries no value
  }
  std::uint16_t offset = 0;
  const auto central = options.isEmpty() ? std::nullopt : centralFor(options, offset);
  if (!central) {
    reply(call, call.createErrorReply(errorName(ATTError::unlikelyError), QStringLiteral("Malformed request")));
    return;
  }
  dispatchRequest(call, ATTRequest{*central, target, offset, std::move(value), 0}, false);
}

void BluezPeripheralManager::dispatchRequest(const QDBusMessage& call, ATTRequest request, bool isRead) {
  const std::uint64_t id = ++lastRequestID_;
  request.platformID = id;
  pending_.emplace(id, call);
  if (isRead) {
    delegate_.peripheralManagerDidReceiveRead(*this, request);
  } else {
    delegate_.peripheralManagerDidReceiveWrites(*this, {request});
  }
  if (const auto left = pending_.find(id); left != pending_.end()) {
    // The transport answers before its callback returns; never leave
    // bluetoothd waiting if it did not.
    const QDBusMessage unanswered = left->second;
    pending_.erase(left);
    reply(unanswered, unanswered.createErrorReply(errorName(ATTError::unlikelyError), QStringLiteral("Unanswered")));
  }
}

void BluezPeripheralManager::handleNotifying(const QDBusMessage& call,
                                             const std::shared_ptr<MutableCharacteristic>& target, bool on) {
  if (!(target->properties() & CharacteristicProperty::notify)) {
    reply(call, errorReply(call, "org.bluez.Error.NotSupported", "Not supported"));
    return;
  }
  const QString path = call.path();
  reply(call, call.createReply());
  if (on) {
    notifying_.insert(path);
    return;
  }
  if (notifying_.erase(path) == 0) {
    return;
  }
  // The last subscriber is gone: every connected central counted as one.
  const std::uint64_t generation = appGeneration_;
  for (const BluezDevice& device : inventory_.connectedDevices()) {
    const auto central = centralOf(device);
    if (!central) {
      continue;
    }
    delegate_.peripheralManagerDidUnsubscribe(*this, *central, *target);
    if (generation != appGeneration_) {
      break;
    }
  }
}

void BluezPeripheralManager::handleAgentCall(const QDBusMessage& call) {
  if (call.interface() != QLatin1String(agentInterface) && !call.interface().isEmpty()) {
    reply(call, errorReply(call, "org.freedesktop.DBus.Error.UnknownMethod", "No such method"));
    return;
  }
  const auto adapter = inventory_.adapter();
  const BluezAgent agent(adapter ? adapter->path : QString(),
                         [this](const QString& path) { return inventory_.device(path); });
  const auto outcome = agent.handle(call);
  reply(call, outcome.reply);
  if (outcome.bondAccepted) {
    emit linkPairedByOwnAgent();
  }
}

void BluezPeripheralManager::reply(const QDBusMessage& call, const QDBusMessage& answer) {
  if (call.isReplyRequired()) {
    bus_.send(answer);
  }
}

}  // namespace tavrin
