/*
 * Plays bluetoothd on a test bus: it owns org.bluez, answers the object manager, GATT, advertising
 * and agent calls of an application, and lets a test act as a central that reads, writes,
 * subscribes and pairs. Incoming calls reach handle through one virtual object at the root path.
 * Registering an application or advertisement ends later, because its objects must first be read
 * back from the caller; the central's operations then work on the stored application. Going away
 * drops what clients registered but keeps the devices. Waiting for a reply runs a nested event
 * loop, so the application may live in the same thread.
 */
#include "platform/bluez/BluezStandIn.h"

#include "platform/bluez/BluezTypes.h"

#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QEventLoop>
#include <QTimer>
#include <QUuid>

#include <algorithm>
#include <ratio>
#include <stdexcept>

namespace tavrin::test {

namespace {

const QString characteristicInterface = QLatin1String(bluezGattCharacteristicInterface);

// The characteristic flags bluetoothd 5.66 knows; any other fails the
// registration.
const QStringList knownFlags = {
    "broadcast",          "read",
    "write-without-response", "write",
    "notify",             "indicate",
    "authenticated-signed-writes", "extended-properties",
    "reliable-write",     "writable-auxiliaries",
    "encrypt-read",       "encrypt-write",
    "encrypt-notify",     "encrypt-indicate",
    "encrypt-authenticated-read", "encrypt-authenticated-write",
    "encrypt-authenticated-notify", "encrypt-authenticated-indicate",
    "secure-read",        "secure-write",
    "secure-notify",      "secure-indicate",
    "authorize",
};

// The type is checked as well as the text, because QVariant would turn other types into a string
// too. Text that does not parse gives a null QUuid and is refused.
bool isUuid(const QVariant& value) {
  return value.metaType() == QMetaType::fromType<QString>() && !QUuid::fromString(value.toString()).isNull();
}

// A plain string that holds a path does not pass; the D-Bus type itself must be an object path.
bool isObjectPath(const QVariant& value) { return value.metaType() == QMetaType::fromType<QDBusObjectPath>(); }

}  // namespace

// Takes the calls for the root path and everything below it and passes them to the owner's handle.
// It holds only a reference, so the owner must outlive it; vanish() unregisters it before
// destroying it.
class BluezStandIn::Objects final : public QDBusVirtualObject {
 public:
  explicit Objects(BluezStandIn& owner) : owner_(owner) {}
  bool handleMessage(const QDBusMessage& message, const QDBusConnection&) override { return owner_.handle(message); }
  QString introspect(const QString&) const override { return {}; }

 private:
  BluezStandIn& owner_;
};

BluezStandIn::BluezStandIn(const std::string& busAddress) : BluezStandIn(busAddress, Options{}) {}

BluezStandIn::BluezStandIn(const std::string& busAddress, Options options)
    : address_(busAddress), options_(options), bus_(QString()), powered_(options.powered) {
  // QtDBus can carry map types such as BluezManagedObjects only once they are registered, and
  // calls can arrive as soon as appear() has taken the name, so this goes first.
  registerBluezTypes();
  appear();
}

BluezStandIn::~BluezStandIn() { vanish(); }

void BluezStandIn::appear() {
  if (present_) {
    return;
  }
  connectionName_ = QStringLiteral("bluez-stand-in-%1-%2").arg(reinterpret_cast<quintptr>(this)).arg(++connections_);
  bus_ = QDBusConnection::connectToBus(QString::fromStdString(address_), connectionName_);
  if (!bus_.isConnected()) {
    throw std::runtime_error("the stand-in cannot reach the bus");
  }
  objects_ = std::make_unique<Objects>(*this);
  // Parent of the pending registration calls and owner watchers of this life, so that vanish() can
  // end them together.
  session_ = std::make_unique<QObject>();
  // The object is registered before the name is taken, so a client that sees org.bluez appear can
  // call it at once. SubPath makes this one object answer for all paths below the root.
  if (!bus_.registerVirtualObject(QStringLiteral("/"), objects_.get(), QDBusConnection::SubPath) ||
      !bus_.registerService(QLatin1String(bluezService))) {
    throw std::runtime_error("the stand-in cannot own org.bluez");
  }
  present_ = true;
}

void BluezStandIn::vanish() {
  if (!present_) {
    return;
  }
  // Cleared first, so that from here on no property signal goes out and a registration still
  // pending does nothing more.
  present_ = false;
  bus_.unregisterService(QLatin1String(bluezService));
  bus_.unregisterObject(QStringLiteral("/"), QDBusConnection::UnregisterTree);
  // Deletes the pending calls and owner watchers before the connection they use is closed.
  session_.reset();
  // disconnectFromBus drops only Qt's own hold on the connection. A copy kept in bus_ would leave
  // it open, so bus_ is replaced by an unconnected one first.
  bus_ = QDBusConnection(QString());
  QDBusConnection::disconnectFromBus(connectionName_);
  objects_.reset();
  // A bluetoothd that restarts knows its bonded devices, none connected, and
  // nothing an application registered.
  application_.reset();
  advertisement_.reset();
  agents_.clear();
  subscriptions_.clear();
  subscriberCounts_.clear();
  watchedOwners_.clear();
  // The signal connections went with the old bus connection, so an owner that registers again must
  // be connected anew.
  listenedOwners_.clear();
  for (auto& [path, device] : devices_) {
    device.connected = false;
  }
}

void BluezStandIn::send(const QDBusMessage& message) { bus_.send(message); }

// Powered comes from powered_, the present state; the option of that name only sets how it starts.
QVariantMap BluezStandIn::adapterProperties() const {
  return {{QStringLiteral("Address"), options_.adapterAddress},
          {QStringLiteral("AddressType"), QStringLiteral("public")},
          {QStringLiteral("Name"), QStringLiteral("stand-in")},
          {QStringLiteral("Alias"), QStringLiteral("stand-in")},
          {QStringLiteral("Class"), 0x6c010cu},
          {QStringLiteral("Powered"), powered_},
          {QStringLiteral("Discoverable"), false},
          {QStringLiteral("Pairable"), true},
          {QStringLiteral("Discovering"), false},
          {QStringLiteral("UUIDs"), QStringList()}};
}

QVariantMap BluezStandIn::deviceProperties(const Device& device) const {
  return {{QStringLiteral("Address"), device.address},
          {QStringLiteral("AddressType"), device.addressType},
          {QStringLiteral("Alias"), device.address},
          {QStringLiteral("Paired"), device.paired},
          {QStringLiteral("Bonded"), device.paired},
          {QStringLiteral("Trusted"), false},
          {QStringLiteral("Blocked"), false},
          {QStringLiteral("Connected"), device.connected},
          {QStringLiteral("ServicesResolved"), device.connected},
          {QStringLiteral("LegacyPairing"), false},
          {QStringLiteral("Adapter"), QVariant::fromValue(QDBusObjectPath(adapterPath()))},
          {QStringLiteral("UUIDs"), QStringList()}};
}

void BluezStandIn::emitPropertiesChanged(const QString& path, const char* interface, const QVariantMap& changed) {
  if (!present_) {
    return;
  }
  QDBusMessage signal =
      QDBusMessage::createSignal(path, QLatin1String(bluezPropertiesInterface), QStringLiteral("PropertiesChanged"));
  signal << QLatin1String(interface) << changed << QStringList();
  send(signal);
}

void BluezStandIn::setPowered(bool powered) {
  // The connected devices go first, so a client sees them disconnect before it sees the adapter
  // switched off.
  if (!powered) {
    for (auto& [path, device] : devices_) {
      if (device.connected) {
        setConnected(path, false);
      }
    }
  }
  powered_ = powered;
  emitPropertiesChanged(adapterPath(), bluezAdapterInterface, {{QStringLiteral("Powered"), powered}});
}

// The path is the adapter's plus the address with underscores: 5A:00:00:00:00:01 ends in
// /dev_5A_00_00_00_00_01. The address is copied because replace changes the string in place. A new
// device starts disconnected, and adding the same address again replaces the earlier entry.
QString BluezStandIn::addDevice(const QString& address, const QString& addressType, bool paired) {
  const QString path = adapterPath() + QStringLiteral("/dev_") + QString(address).replace(QLatin1Char(':'), QLatin1Char('_'));
  devices_[path] = Device{address, addressType, false, paired};
  if (present_) {
    QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/"), QLatin1String(bluezObjectManagerInterface),
                                                     QStringLiteral("InterfacesAdded"));
    signal << QVariant::fromValue(QDBusObjectPath(path))
           << QVariant::fromValue(BluezInterfaceProperties{{QLatin1String(bluezDeviceInterface), deviceProperties(devices_[path])}});
    send(signal);
  }
  return path;
}

void BluezStandIn::removeDevice(const QString& device) {
  if (devices_.erase(device) == 0 || !present_) {
    return;
  }
  QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/"), QLatin1String(bluezObjectManagerInterface),
                                                   QStringLiteral("InterfacesRemoved"));
  signal << QVariant::fromValue(QDBusObjectPath(device))
         << QStringList{QLatin1String(bluezDeviceInterface), QLatin1String(bluezPropertiesInterface)};
  send(signal);
}

void BluezStandIn::setConnected(const QString& device, bool connected) {
  // A path that was not added throws std::out_of_range, here and in the other setters for a
  // device.
  Device& state = devices_.at(device);
  if (!connected && !state.paired && application_) {
    // Only a bonded device keeps its subscriptions.
    for (const auto& [subscriber, path] : std::set(subscriptions_)) {
      for (const Characteristic& characteristic : application_->characteristics) {
        if (subscriber == device && characteristic.path == path) unsubscribe(device, characteristic.uuid);
      }
    }
  }
  state.connected = connected;
  emitPropertiesChanged(device, bluezDeviceInterface,
                        {{QStringLiteral("Connected"), connected}, {QStringLiteral("ServicesResolved"), connected}});
}

// Sets the bond without asking an agent, so a test can start with a bonded device; pairIncoming
// ends here once the agent has accepted.
void BluezStandIn::setPaired(const QString& device, bool paired) {
  devices_.at(device).paired = paired;
  emitPropertiesChanged(device, bluezDeviceInterface, {{QStringLiteral("Paired"), paired}, {QStringLiteral("Bonded"), paired}});
}

// The device keeps its object path, which was made from the old address, so path and Address may
// differ from here on. This is what a client sees when a random address is resolved to the
// identity behind it.
void BluezStandIn::setAddress(const QString& device, const QString& address, const QString& addressType) {
  Device& state = devices_.at(device);
  state.address = address;
  state.addressType = addressType;
  emitPropertiesChanged(device, bluezDeviceInterface,
                        {{QStringLiteral("Address"), address}, {QStringLiteral("AddressType"), addressType}});
}

// The front of agents_ is the default agent, an order that handleAgentManager keeps.
std::optional<QString> BluezStandIn::defaultAgentOwner() const {
  if (agents_.empty()) return std::nullopt;
  return agents_.front().owner;
}

// --- calls to bluetoothd -----------------------------------------------------

bool BluezStandIn::handle(const QDBusMessage& call) {
  // Sorts a call by path, then interface, then member. A branch that takes a call returns true,
  // even when the answer is an error or comes later.
  const QString path = call.path();
  const QString interface = call.interface();
  const QString member = call.member();
  // A caller can mark a call as needing no reply; then nothing is sent back.
  auto answer = [&](const QDBusMessage& reply) {
    if (call.isReplyRequired()) send(reply);
  };
  // Returning false leaves introspection to Qt, which answers it itself. This comes before the
  // test for a hung daemon, so introspection works even then.
  if (interface == QLatin1String(bluezIntrospectableInterface)) {
    return false;
  }
  if (!options_.answerCalls) {
    return true;  // hung: every call waits for ever
  }
  if (path == QLatin1String("/") && interface == QLatin1String(bluezObjectManagerInterface) &&
      member == QLatin1String("GetManagedObjects")) {
    // Built from the present state for every call, so it agrees with the signals sent so far.
    BluezManagedObjects objects;
    objects.insert(QDBusObjectPath(QStringLiteral("/org/bluez")),
                   {{QLatin1String(bluezAgentManagerInterface), {}}, {QStringLiteral("org.bluez.ProfileManager1"), {}}});
    BluezInterfaceProperties adapter{{QLatin1String(bluezAdapterInterface), adapterProperties()},
                                {QLatin1String(bluezGattManagerInterface), {}}};
    // A missing interface is how a client learns that the adapter cannot advertise. The
    // advertising branch below tests the same option, so a call made anyway ends as an unknown
    // object.
    if (options_.canAdvertise) {
      adapter.insert(QLatin1String(bluezAdvertisingManagerInterface),
                     {{QStringLiteral("ActiveInstances"), QVariant::fromValue<uchar>(advertisement_ ? 1 : 0)},
                      {QStringLiteral("SupportedInstances"), QVariant::fromValue<uchar>(5)},
                      {QStringLiteral("SupportedIncludes"),
                       QStringList{QStringLiteral("tx-power"), QStringLiteral("appearance"), QStringLiteral("local-name")}}});
    }
    // Without an adapter the agent manager above is still listed, which sets this case apart from
    // a bus without bluetoothd.
    if (options_.adapter) objects.insert(QDBusObjectPath(adapterPath()), adapter);
    for (const auto& [devicePath, device] : devices_) {
      objects.insert(QDBusObjectPath(devicePath), {{QLatin1String(bluezDeviceInterface), deviceProperties(device)}});
    }
    answer(call.createReply(QVariant::fromValue(objects)));
    return true;
  }
  if (path == adapterPath() && interface == QLatin1String(bluezGattManagerInterface)) {
    if (member == QLatin1String("RegisterApplication")) {
      registerApplication(call);
    } else if (member == QLatin1String("UnregisterApplication")) {
      // The signature is tested first, so the argument read at the end is there and is an object
      // path. Only the client that registered can unregister, and only by the same path; others
      // are told that it does not exist.
      const bool ours = call.signature() == QLatin1String("o") && application_ &&
                        application_->owner == call.service() &&
                        application_->path == call.arguments().at(0).value<QDBusObjectPath>().path();
      if (ours) dropApplication();
      answer(ours ? call.createReply()
                  : call.createErrorReply(QStringLiteral("org.bluez.Error.DoesNotExist"), QStringLiteral("Does Not Exist")));
    } else {
      answer(call.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"), QString()));
    }
    return true;
  }
  if (path == adapterPath() && interface == QLatin1String(bluezAdvertisingManagerInterface) && options_.canAdvertise) {
    if (member == QLatin1String("RegisterAdvertisement")) {
      registerAdvertisement(call);
    } else if (member == QLatin1String("UnregisterAdvertisement")) {
      // The rule is the one for applications: same client and same path. Subscriptions are not
      // touched, since they belong to the application.
      const bool ours = call.signature() == QLatin1String("o") && advertisement_ &&
                        advertisement_->owner == call.service() &&
                        advertisement_->path == call.arguments().at(0).value<QDBusObjectPath>().path();
      if (ours) advertisement_.reset();
      answer(ours ? call.createReply()
                  : call.createErrorReply(QStringLiteral("org.bluez.Error.DoesNotExist"), QStringLiteral("Does Not Exist")));
    } else {
      answer(call.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"), QString()));
    }
    return true;
  }
  if (path == QLatin1String("/org/bluez") && interface == QLatin1String(bluezAgentManagerInterface)) {
    handleAgentManager(call);
    return true;
  }
  // Reached also by calls on a device's path, since no branch above takes them.
  answer(call.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.UnknownObject"), QStringLiteral("No such object")));
  return true;
}

// The object path a Register call names, or none after refusing the call
// as bluetoothd does: bad arguments, or the same path of the same client
// registered already.
std::optional<QString> BluezStandIn::registrationPath(const QDBusMessage& call, const std::optional<QString>& owner,
                                                      const std::optional<QString>& path) {
  // The signature stands for an object path and a dictionary of options. The options are required
  // but not read.
  if (call.signature() != QLatin1String("oa{sv}")) {
    send(call.createErrorReply(QStringLiteral("org.bluez.Error.InvalidArguments"),
                               QStringLiteral("Invalid arguments in method call")));
    return std::nullopt;
  }
  const QString named = call.arguments().at(0).value<QDBusObjectPath>().path();
  // An empty optional does not equal a string, so with nothing registered this is false. Another
  // path or another client passes, and replaces the present registration if its own succeeds.
  if (owner == call.service() && path == named) {
    send(call.createErrorReply(QStringLiteral("org.bluez.Error.AlreadyExists"), QStringLiteral("Already Exists")));
    return std::nullopt;
  }
  return named;
}

// Works in two halves. The first checks the arguments and asks the caller for its objects; the
// second runs when they arrive, checks them, stores the application and only then answers. The
// caller must therefore keep serving calls while it waits for its own, or the read times out and
// the registration fails with "No object received".
void BluezStandIn::registerApplication(const QDBusMessage& call) {
  const QString owner = call.service();
  const auto registered = registrationPath(call, application_ ? std::optional(application_->owner) : std::nullopt,
                                           application_ ? std::optional(application_->path) : std::nullopt);
  if (!registered) {
    return;
  }
  const QString root = *registered;
  if (!options_.answerRegistrations) {
    return;  // stuck half way
  }
  QDBusMessage read = QDBusMessage::createMethodCall(owner, root, QLatin1String(bluezObjectManagerInterface),
                                                     QStringLiteral("GetManagedObjects"));
  const int connection = connections_;
  auto* pending =
      new QDBusPendingCallWatcher(bus_.asyncCall(read, static_cast<int>(options_.replyTimeout.count())), session_.get());
  connect(pending, &QDBusPendingCallWatcher::finished, this, [this, pending, call, owner, root, connection] {
    // The watcher is sending the signal being handled, so it is deleted later, from the event
    // loop, and not here.
    pending->deleteLater();
    if (!present_ || connection != connections_) {
      return;
    }
    const QDBusMessage objectsReply = pending->reply();
    // Keeps the text in registrationErrors_ as well as sending it, so the reason is also there on
    // the test's side.
    auto fail = [&](const QString& text) {
      registrationErrors_.push_back(text);
      send(call.createErrorReply(QStringLiteral("org.bluez.Error.Failed"), text));
    };
    // An error reply, a timeout included, ends here. The signature is tested before the cast,
    // which would otherwise give an empty list for a wrong type.
    if (objectsReply.type() != QDBusMessage::ReplyMessage ||
        objectsReply.signature() != QLatin1String(bluezManagedObjectsSignature)) {
      return fail(QStringLiteral("No object received"));
    }
    const auto objects = qdbus_cast<BluezManagedObjects>(objectsReply.arguments().at(0));
    if (objects.isEmpty()) {
      return fail(QStringLiteral("No object received"));
    }
    Application parsed{owner, root, {}, false, {}};
    // Services are collected in a pass of their own, because a characteristic must name a known
    // service and nothing promises that the service comes first in the list.
    std::set<QString> services;
    for (auto it = objects.begin(); it != objects.end(); ++it) {
      const auto service = it.value().find(QLatin1String(bluezGattServiceInterface));
      if (service == it.value().end()) continue;
      const QVariant uuid = service->value(QStringLiteral("UUID"));
      const QVariant primary = service->value(QStringLiteral("Primary"));
      if (!isUuid(uuid) || primary.metaType() != QMetaType::fromType<bool>()) {
        return fail(QStringLiteral("No valid service object found"));
      }
      services.insert(it.key().path());
      // With several services the last one visited sets these two fields; each characteristic
      // keeps the path of its own service.
      parsed.serviceUuid = uuid.toString();
      parsed.primary = primary.toBool();
    }
    for (auto it = objects.begin(); it != objects.end(); ++it) {
      const auto characteristic = it.value().find(characteristicInterface);
      if (characteristic == it.value().end()) continue;
      const QVariant uuid = characteristic->value(QStringLiteral("UUID"));
      const QVariant service = characteristic->value(QStringLiteral("Service"));
      const QVariant flags = characteristic->value(QStringLiteral("Flags"));
      const QStringList flagList = flags.toStringList();
      // The type is tested apart from the content because toStringList also accepts a single
      // string. An empty list fails too. Through unknownFlags a test can have flags refused that
      // are otherwise known.
      const bool flagsValid = flags.metaType() == QMetaType::fromType<QStringList>() && !flagList.isEmpty() &&
                              std::all_of(flagList.begin(), flagList.end(), [this](const QString& flag) {
                                return knownFlags.contains(flag) && !options_.unknownFlags.contains(flag);
                              });
      if (!isUuid(uuid) || !isObjectPath(service) || !services.contains(service.value<QDBusObjectPath>().path()) ||
          !flagsValid) {
        return fail(QStringLiteral("No valid service object found"));
      }
      parsed.characteristics.push_back(
          Characteristic{it.key().path(), uuid.toString(), flagList, service.value<QDBusObjectPath>().path()});
    }
    if (services.empty()) {
      return fail(QStringLiteral("No valid service object found"));
    }
    // Stored only after all checks have passed, so a registration that fails leaves an earlier one
    // in place.
    application_ = parsed;
    ++registrations_;
    watchOwner(owner);
    // Connected once per owner and life. No path is given, so the signals of all the owner's
    // objects arrive in the same slot.
    if (listenedOwners_.insert(owner).second) {
      bus_.connect(owner, QString(), QLatin1String(bluezPropertiesInterface), QStringLiteral("PropertiesChanged"), this,
                   SLOT(onApplicationPropertiesChanged(QDBusMessage)));
    }
    send(call.createReply());
  });
}

// Subscriptions and counts are kept by the object paths of this application, so they go with it.
// No StopNotify is sent.
void BluezStandIn::dropApplication() {
  application_.reset();
  subscriptions_.clear();
  subscriberCounts_.clear();
}

// Has the same two halves as registerApplication, but reads the properties of a single object. The
// caller must answer GetAll while its own call is still open.
void BluezStandIn::registerAdvertisement(const QDBusMessage& call) {
  const QString owner = call.service();
  const auto registered = registrationPath(call, advertisement_ ? std::optional(advertisement_->owner) : std::nullopt,
                                           advertisement_ ? std::optional(advertisement_->path) : std::nullopt);
  if (!registered) {
    return;
  }
  // Tested after the arguments, so a malformed or repeated registration still gets its own error.
  if (options_.refuseAdvertising) {
    send(call.createErrorReply(QStringLiteral("org.bluez.Error.NotPermitted"),
                               QStringLiteral("Maximum advertisements reached")));
    return;
  }
  const QString path = *registered;
  QDBusMessage read = QDBusMessage::createMethodCall(owner, path, QLatin1String(bluezPropertiesInterface),
                                                     QStringLiteral("GetAll"));
  read << QLatin1String(bluezAdvertisementInterface);
  const int connection = connections_;
  auto* pending =
      new QDBusPendingCallWatcher(bus_.asyncCall(read, static_cast<int>(options_.replyTimeout.count())), session_.get());
  connect(pending, &QDBusPendingCallWatcher::finished, this, [this, pending, call, owner, path, connection] {
    pending->deleteLater();
    if (!present_ || connection != connections_) {
      return;
    }
    const QDBusMessage propertiesReply = pending->reply();
    // An error reply, a timeout and a wrong signature all become nullopt, which the test below
    // treats like an advertisement that does not parse.
    const auto properties = propertiesReply.type() == QDBusMessage::ReplyMessage &&
                                    propertiesReply.signature() == QLatin1String("a{sv}")
                                ? std::optional(qdbus_cast<QVariantMap>(propertiesReply.arguments().at(0)))
                                : std::nullopt;
    const QVariant type = properties ? properties->value(QStringLiteral("Type")) : QVariant();
    const QVariant uuids = properties ? properties->value(QStringLiteral("ServiceUUIDs")) : QVariant();
    const QStringList uuidList = uuids.toStringList();
    // Type and ServiceUUIDs may both be missing. If present, Type must be one of the two names and
    // ServiceUUIDs a real list of strings that are all UUIDs; a single string is refused. An empty
    // list passes, since all_of holds for it.
    const bool valid = properties &&
                       (!type.isValid() || type.toString() == QLatin1String("peripheral") ||
                        type.toString() == QLatin1String("broadcast")) &&
                       (!uuids.isValid() || (uuids.metaType() == QMetaType::fromType<QStringList>() &&
                                             std::all_of(uuidList.begin(), uuidList.end(),
                                                         [](const QString& u) { return isUuid(u); })));
    if (!valid) {
      send(call.createErrorReply(QStringLiteral("org.bluez.Error.Failed"),
                                 QStringLiteral("Failed to parse advertisement.")));
      return;
    }
    advertisement_ = Advertisement{owner, path, *properties};
    send(call.createReply());
  });
}

void BluezStandIn::handleAgentManager(const QDBusMessage& call) {
  const QString member = call.member();
  const QString owner = call.service();
  // A client is known by its bus name and can have one agent, so a second RegisterAgent from it is
  // refused whatever path it gives.
  const auto mine = std::find_if(agents_.begin(), agents_.end(), [&](const Agent& agent) { return agent.owner == owner; });
  auto reply = [&](const QDBusMessage& answer) {
    if (call.isReplyRequired()) send(answer);
  };
  if (member == QLatin1String("RegisterAgent")) {
    static const QStringList capabilities = {"DisplayOnly", "DisplayYesNo", "KeyboardOnly", "NoInputNoOutput",
                                             "KeyboardDisplay", ""};
    // The signature comes first, so the second argument is there when it is read.
    if (call.signature() != QLatin1String("os") || !capabilities.contains(call.arguments().at(1).toString())) {
      return reply(call.createErrorReply(QStringLiteral("org.bluez.Error.InvalidArguments"), QString()));
    }
    if (mine != agents_.end()) {
      return reply(call.createErrorReply(QStringLiteral("org.bluez.Error.AlreadyExists"), QString()));
    }
    // The first agent becomes the default; later ones wait behind it.
    agents_.push_back(Agent{owner, call.arguments().at(0).value<QDBusObjectPath>().path()});
    watchOwner(owner);
    return reply(call.createReply());
  }
  if (member == QLatin1String("UnregisterAgent") || member == QLatin1String("RequestDefaultAgent")) {
    if (mine == agents_.end()) {
      return reply(call.createErrorReply(QStringLiteral("org.bluez.Error.DoesNotExist"), QString()));
    }
    // Copied because the erase ends the iterator's validity. RequestDefaultAgent puts the copy
    // back in front: with A, B, C registered, a request from C gives C, A, B. UnregisterAgent
    // leaves it out, and if it was in front the next agent becomes the default. Neither looks at
    // the path argument.
    const Agent agent = *mine;
    agents_.erase(mine);
    if (member == QLatin1String("RequestDefaultAgent")) agents_.insert(agents_.begin(), agent);
    return reply(call.createReply());
  }
  reply(call.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"), QString()));
}

// One watcher per client is enough, however many things it registers. Names stay in the set after
// a client has left, which does no harm because a bus does not hand out a unique name twice.
void BluezStandIn::watchOwner(const QString& owner) {
  if (watchedOwners_.insert(owner).second) {
    auto* watcher = new QDBusServiceWatcher(owner, bus_, QDBusServiceWatcher::WatchForUnregistration, session_.get());
    connect(watcher, &QDBusServiceWatcher::serviceUnregistered, this, [this](const QString& gone) { ownerGone(gone); });
  }
}

// Covers a client that closes its connection without unregistering. All three kinds of
// registration are looked at, whichever of them led to the watcher.
void BluezStandIn::ownerGone(const QString& owner) {
  if (application_ && application_->owner == owner) dropApplication();
  if (advertisement_ && advertisement_->owner == owner) advertisement_.reset();
  std::erase_if(agents_, [&](const Agent& agent) { return agent.owner == owner; });
}

// --- a central's operations --------------------------------------------------

const BluezStandIn::Characteristic* BluezStandIn::find(const QString& uuid) const {
  if (!application_) return nullptr;
  for (const Characteristic& characteristic : application_->characteristics) {
    // Compared as UUID values, so upper or lower case makes no difference. The pointer returned
    // leads into application_ and must not be used once the application is dropped or replaced.
    if (QUuid::fromString(characteristic.uuid) == QUuid::fromString(uuid)) return &characteristic;
  }
  return nullptr;
}

QVariantMap BluezStandIn::requestOptions(const QString& device, std::uint16_t offset) const {
  QVariantMap options{{QStringLiteral("device"), QVariant::fromValue(QDBusObjectPath(device))},
                      {QStringLiteral("link"), QStringLiteral("LE")},
                      {QStringLiteral("mtu"), QVariant::fromValue<ushort>(517)}};
  // An offset of zero is left out, so the application must treat a missing offset as the start of
  // the value.
  if (offset != 0) {
    options.insert(QStringLiteral("offset"), QVariant::fromValue<ushort>(offset));
  }
  return options;
}

// Waits in a nested event loop, so an application in the same thread can answer. Other events run
// as well: the application may even be dropped meanwhile, so callers must not use a pointer from
// find() afterwards.
QDBusMessage BluezStandIn::awaitCall(const QDBusMessage& call) {
  QDBusPendingCallWatcher watcher(bus_.asyncCall(call, static_cast<int>(options_.replyTimeout.count())));
  if (!watcher.isFinished()) {
    QEventLoop loop;
    connect(&watcher, &QDBusPendingCallWatcher::finished, &loop, &QEventLoop::quit);
    // Runs 500 ms longer than the call's own timeout, so a silent application normally ends the
    // wait with a NoReply error and this timer is the last resort.
    QTimer::singleShot(options_.replyTimeout + std::chrono::milliseconds(500), &loop, &QEventLoop::quit);
    loop.exec();
  }
  return watcher.reply();
}

// Turns a D-Bus error into the ATT code a central would get. For Failed the message may itself be
// a number, with 0x allowed: "0x85" gives 0x85, "0x13" lies outside 0x80 to 0x9f and gives 0x0e,
// and text that is no number gives 0x80. NotPermitted depends on the operation, so the caller
// passes its code.
std::uint8_t BluezStandIn::attCode(const QString& errorName, const QString& message, std::uint8_t notPermitted) {
  if (errorName == QLatin1String("org.bluez.Error.Failed")) {
    bool ok = false;
    const uint code = message.toUInt(&ok, 0);
    if (!ok) return 0x80;
    return code < 0x80 || code > 0x9f ? 0x0e : static_cast<std::uint8_t>(code);
  }
  if (errorName == QLatin1String("org.bluez.Error.NotSupported")) return 0x06;
  if (errorName == QLatin1String("org.bluez.Error.NotAuthorized")) return 0x08;
  if (errorName == QLatin1String("org.bluez.Error.InvalidValueLength")) return 0x0d;
  if (errorName == QLatin1String("org.bluez.Error.InvalidOffset")) return 0x07;
  if (errorName == QLatin1String("org.bluez.Error.InProgress")) return 0xfe;
  if (errorName == QLatin1String("org.bluez.Error.NotPermitted")) return notPermitted;
  return 0x0e;
}

BluezStandIn::Result BluezStandIn::read(const QString& device, const QString& uuid, std::uint16_t offset) {
  const Characteristic* target = find(uuid);
  // The tests run in a fixed order and the first that fails gives the result without calling the
  // application: no such characteristic 0x0a, not readable 0x02, encryption needed 0x0f. A paired
  // device counts as one with an encrypted link.
  if (!target) return Result{false, 0x0a, {}, {}};
  if (!target->flags.contains(QLatin1String("read")) && !target->flags.contains(QLatin1String("encrypt-read"))) {
    return Result{true, 0x02, {}, {}};
  }
  if (target->flags.contains(QLatin1String("encrypt-read")) && !devices_.at(device).paired) {
    return Result{true, 0x0f, {}, {}};
  }
  QDBusMessage call = QDBusMessage::createMethodCall(application_->owner, target->path, characteristicInterface,
                                                     QStringLiteral("ReadValue"));
  call << requestOptions(device, offset);
  const QDBusMessage reply = awaitCall(call);
  if (reply.type() == QDBusMessage::ReplyMessage) {
    // A reply of the wrong type becomes an error, so it cannot be taken for an empty value.
    if (reply.signature() != QLatin1String("ay")) return Result{true, 0x06, {}, {}};
    return Result{true, 0, reply.arguments().at(0).toByteArray(), {}};
  }
  // Silence is kept apart from an error the application sent: the first field is false, as it is
  // for a characteristic that was not found.
  if (reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.NoReply")) {
    return Result{false, 0x0e, {}, reply.errorName()};
  }
  return Result{true, attCode(reply.errorName(), reply.errorMessage(), 0x02), {}, reply.errorName()};
}

BluezStandIn::Result BluezStandIn::write(const QString& device, const QString& uuid, const QByteArray& value,
                                         std::uint16_t offset, WriteMode mode) {
  const Characteristic* target = find(uuid);
  if (!target) return Result{false, 0x0a, {}, {}};
  const QStringList& flags = target->flags;
  const bool withoutResponse = flags.contains(QLatin1String("write-without-response"));
  if (!withoutResponse && !flags.contains(QLatin1String("write")) && !flags.contains(QLatin1String("encrypt-write"))) {
    return Result{true, 0x03, {}, {}};
  }
  // Holds for a write without response too: a characteristic with write-without-response and
  // encrypt-write gives 0x0f to a device that is not paired.
  if (flags.contains(QLatin1String("encrypt-write")) && !devices_.at(device).paired) {
    return Result{true, 0x0f, {}, {}};
  }
  QDBusMessage call = QDBusMessage::createMethodCall(application_->owner, target->path, characteristicInterface,
                                                     QStringLiteral("WriteValue"));
  // Leaving the value out sends only the options, a call with the wrong signature, to see how the
  // application takes it.
  if (mode != WriteMode::withoutValue) {
    call << value;
  }
  call << requestOptions(device, offset);
  // Success here means no more than that the value was sent. The other modes go on to wait, so a
  // test can see the application's answer even for such a characteristic.
  if (withoutResponse && mode == WriteMode::asBluez) {
    // bluetoothd passes the value on without waiting and answers success.
    send(call);
    return Result{true, 0, {}, {}};
  }
  const QDBusMessage reply = awaitCall(call);
  if (reply.type() == QDBusMessage::ReplyMessage) {
    return Result{true, 0, {}, {}};
  }
  if (reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.NoReply")) {
    return Result{false, 0x0e, {}, reply.errorName()};
  }
  return Result{true, attCode(reply.errorName(), reply.errorMessage(), 0x03), {}, reply.errorName()};
}

void BluezStandIn::subscribe(const QString& device, const QString& uuid) {
  const Characteristic* target = find(uuid);
  if (!target || !subscriptions_.insert({device, target->path}).second) {
    return;  // an unchanged CCC value is not passed on
  }
  // StartNotify goes out for every new subscriber, StopNotify only when the last one leaves. With
  // two devices on one characteristic the application gets two starts and one stop. Neither call
  // waits for an answer.
  ++subscriberCounts_[target->path];
  send(QDBusMessage::createMethodCall(application_->owner, target->path, characteristicInterface,
                                      QStringLiteral("StartNotify")));
}

void BluezStandIn::unsubscribe(const QString& device, const QString& uuid) {
  const Characteristic* target = find(uuid);
  // A device that is not subscribed stops here, so the count below is lowered only for a
  // subscription that was counted.
  if (!target || subscriptions_.erase({device, target->path}) == 0) {
    return;
  }
  if (--subscriberCounts_[target->path] == 0) {
    send(QDBusMessage::createMethodCall(application_->owner, target->path, characteristicInterface,
                                        QStringLiteral("StopNotify")));
  }
}

void BluezStandIn::onApplicationPropertiesChanged(const QDBusMessage& message) {
  // Only the registered application counts, and only a change on its characteristic interface. The
  // signature is tested before the arguments are read, so both are there.
  if (!application_ || message.service() != application_->owner ||
      message.signature() != QLatin1String("sa{sv}as") || message.arguments().at(0).toString() != characteristicInterface) {
    return;
  }
  const QVariantMap changed = qdbus_cast<QVariantMap>(message.arguments().at(1));
  const QVariant value = changed.value(QStringLiteral("Value"));
  const auto target = std::find_if(application_->characteristics.begin(), application_->characteristics.end(),
                                   [&](const Characteristic& c) { return c.path == message.path(); });
  // Other property changes carry no Value and are passed over, as are values of an object that is
  // no characteristic or lacks the notify flag.
  if (!value.isValid() || target == application_->characteristics.end() ||
      !target->flags.contains(QLatin1String("notify"))) {
    return;
  }
  for (const auto& [device, path] : subscriptions_) {
    // A bonded device keeps its subscription while disconnected, so the connection is tested too.
    // What it misses is not kept for later.
    if (path == target->path && devices_.at(device).connected) {
      notifications_.push_back(Notification{device, target->uuid, value.toByteArray()});
    }
  }
}

BluezStandIn::Bonding BluezStandIn::pairIncoming(const QString& device) {
  if (agents_.empty()) {
    return Bonding::noAgent;  // "No agent available for request type 2"
  }
  // Only the default agent is asked; the others behind it are not tried after a refusal. Every
  // error counts as a rejection, a timeout included, and the device is paired only after a normal
  // reply.
  QDBusMessage call = QDBusMessage::createMethodCall(agents_.front().owner, agents_.front().path,
                                                     QLatin1String(bluezAgentInterface), QStringLiteral("RequestAuthorization"));
  call << QVariant::fromValue(QDBusObjectPath(device));
  if (awaitCall(call).type() != QDBusMessage::ReplyMessage) {
    return Bonding::rejected;
  }
  setPaired(device, true);
  return Bonding::accepted;
}

// Calls the application directly, past the checks that read and write make, so a test can send it
// what those would hold back and look at the raw reply.
QDBusMessage BluezStandIn::callApplication(const QString& path, const QString& interface, const QString& method,
                                           const QVariantList& arguments) {
  QDBusMessage call = QDBusMessage::createMethodCall(application_ ? application_->owner : QString(), path, interface, method);
  call.setArguments(arguments);
  return awaitCall(call);
}

}  // namespace tavrin::test
