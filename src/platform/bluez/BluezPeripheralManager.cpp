/*
 * Follows the owner of bluetoothd's bus name, mirrors its objects in the inventory and turns both
 * into the state reported to the delegate. A new owner is probed first; its reply fills the
 * inventory, and from then on signals update it and lead to updateState. Services and
 * advertisements are exported on our side before bluetoothd is asked to register them. Replies can
 * arrive late, so epoch_ ties each one to the bluetoothd that was asked, and two generation
 * counters tie it to the publication it concerns.
 */
#include "platform/bluez/BluezPeripheralManager.h"

#include "platform/bluez/BluezExportedObjects.h"

#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QTimer>

#include <optional>
#include <utility>
#include <vector>

namespace tavrin {

namespace {

const QString accessDeniedError = QStringLiteral("org.freedesktop.DBus.Error.AccessDenied");

// The text of a D-Bus error is optional, so the error name stands in when there is none.
QString describe(const QDBusMessage& error) {
  return error.errorMessage().isEmpty() ? error.errorName() : error.errorMessage();
}

}  // namespace

BluezPeripheralManager::BluezPeripheralManager(PeripheralManagerDelegate& delegate, const QDBusConnection& bus)
    : BluezPeripheralManager(delegate, bus, Options{}) {}

BluezPeripheralManager::BluezPeripheralManager(PeripheralManagerDelegate& delegate, const QDBusConnection& bus,
                                               Options options)
    : delegate_(delegate), bus_(bus), options_(std::move(options)) {
  registerBluezTypes();
  // Must exist before the handlers below are connected, because they use it. It keeps a reference
  // to inventory_ and so sees what those handlers change.
  exported_ = std::make_unique<BluezExportedObjects>(*this, delegate_, bus_, inventory_, options_.objectRoot);
  connect(exported_.get(), &BluezExportedObjects::linkPairedByOwnAgent, this,
          &BluezPeripheralManager::linkPairedByOwnAgent);
  connect(exported_.get(), &BluezExportedObjects::linkPairingRefusedByOwnAgent, this,
          &BluezPeripheralManager::linkPairingRefusedByOwnAgent);
  if (options_.commandThreadRunning) {
    connect(exported_.get(), &BluezExportedObjects::commandThreadRunning, this, options_.commandThreadRunning);
    connect(exported_.get(), &BluezExportedObjects::busReaderRunning, this, options_.commandThreadRunning);
  }

  const QString service = QLatin1String(bluezService);
  // The slots take the whole QDBusMessage, so QtDBus does not match argument types for them; each
  // handler checks the signature before it reads an argument.
  bus_.connect(service, QStringLiteral("/"), QLatin1String(bluezObjectManagerInterface), QStringLiteral("InterfacesAdded"),
               this, SLOT(onInterfacesAdded(QDBusMessage)));
  bus_.connect(service, QStringLiteral("/"), QLatin1String(bluezObjectManagerInterface), QStringLiteral("InterfacesRemoved"),
               this, SLOT(onInterfacesRemoved(QDBusMessage)));
  // The empty path subscribes to every object of the service, which is why the handler needs
  // message.path().
  bus_.connect(service, QString(), QLatin1String(bluezPropertiesInterface), QStringLiteral("PropertiesChanged"), this,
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
  // With no owner there is nobody to tell. Both withdrawals go through tellBluez, which needs no
  // reply handler on an object that is being destroyed.
  if (!bluezOwner_.isEmpty()) {
    dropPublication();
    if (options_.ownAgent) {
      tellBluez(QStringLiteral("/org/bluez"), bluezAgentManagerInterface, "UnregisterAgent",
                {QVariant::fromValue(QDBusObjectPath(exported_->agentPath()))});
    }
  }
}

// --- bluetoothd --------------------------------------------------------------

void BluezPeripheralManager::lookForBluez() {
  // No lookup is possible here. Setting lookedUp_ while no owner is known turns the state from
  // unknown to unsupported.
  if (!bus_.isConnected() || !exported_->registered()) {
    lookedUp_ = true;
    updateState();
    return;
  }
  auto* pending = new QDBusPendingCallWatcher(askBluezOwner(bus_, options_.callTimeout), this);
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
  // The watcher and the first lookup can report the same owner; a second pass would discard the
  // probe already under way.
  if (owner == bluezOwner_) {
    return;
  }
  forgetBluez();
  if (state_ == PeripheralManagerState::poweredOn) {
    // The name passed straight to a new bluetoothd: what was published is
    // gone, so the transport must publish again once this one is probed.
    state_ = PeripheralManagerState::resetting;
    adapterInUse_.clear();
    // The state is no longer poweredOn during this callback, so canPublish refuses a service the
    // delegate adds from inside it.
    delegate_.peripheralManagerDidUpdateState(*this);
  }
  bluezOwner_ = owner;
  exported_->setBluetoothd(owner);
  everSeen_ = true;
  // A denial outlasts the bluetoothd that gave it: bluezVanished keeps the flag, and the state
  // stays unauthorized until a new owner arrives here.
  accessDenied_ = false;
  probe();
}

void BluezPeripheralManager::bluezVanished() {
  // If the state was poweredOn, updateState still calls dropPublication, which sends nothing
  // because the owner is already cleared.
  forgetBluez();
  updateState();
}

// Nothing to unregister: a bluetoothd that went or came forgot all of it.
void BluezPeripheralManager::forgetBluez() {
  // Cuts off answers still on their way: a call sent at epoch 4 finds epoch_ at 5 and its handler
  // does not run.
  ++epoch_;
  bluezOwner_.clear();
  exported_->setBluetoothd({});
  inventoryReady_ = false;
  inventory_.clear();
  exported_->withdraw();
  appRegistered_ = false;
  exported_->withdrawAdvertisement();
}

void BluezPeripheralManager::probe() {
  callBluez(QStringLiteral("/"), bluezObjectManagerInterface, "GetManagedObjects", {}, [this](const QDBusMessage& answer) {
    // The signature is checked before the cast, so an answer without arguments never reaches
    // at(0).
    if (answer.type() == QDBusMessage::ReplyMessage && answer.signature() == QLatin1String(bluezManagedObjectsSignature)) {
      inventory_.reset(qdbus_cast<BluezManagedObjects>(answer.arguments().at(0)));
    } else {
      inventory_.clear();  // a bluetoothd that cannot list its objects offers no adapter
    }
    exported_->inventoryChanged();
    // Must precede updateState, since evaluateState repeats the current state until this is set.
    // It also opens the signal handlers, which drop earlier signals because the full listing
    // replaces them.
    inventoryReady_ = true;
    registerAgent();
    updateState();
  });
}

// The handler also gets error replies, timeouts among them, with two exceptions: AccessDenied is
// turned into the unauthorized state here, and a reply from an earlier epoch is dropped. It may be
// null.
void BluezPeripheralManager::callBluez(const QString& path, const char* interface, const char* method,
                                       const QVariantList& arguments, ReplyHandler done) {
  // Addressed to the unique name rather than the service name, so the call cannot reach a
  // bluetoothd that took over in between.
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

// Reads the inventory, so probe calls it after filling that. "NoInputNoOutput" tells bluetoothd
// that the agent can neither show nor enter a passkey. With no handler, a failure other than a
// denial changes nothing.
void BluezPeripheralManager::registerAgent() {
  if (!options_.ownAgent || !inventory_.hasAgentManager()) {
    return;
  }
  // Registering makes us the default agent only if there is none.
  callBluez(QStringLiteral("/org/bluez"), bluezAgentManagerInterface, "RegisterAgent",
            {QVariant::fromValue(QDBusObjectPath(exported_->agentPath())), QStringLiteral("NoInputNoOutput")}, nullptr);
}

// The order of the checks decides: a denial, for example, wins over a missing owner.
PeripheralManagerState BluezPeripheralManager::evaluateState() const {
  if (!lookedUp_) {
    return PeripheralManagerState::unknown;
  }
  if (accessDenied_) {
    return PeripheralManagerState::unauthorized;
  }
  if (bluezOwner_.isEmpty()) {
    // A bluetoothd that was seen before may come back, so its absence is a reset and not a lack of
    // support.
    return everSeen_ ? PeripheralManagerState::resetting : PeripheralManagerState::unsupported;
  }
  if (!inventoryReady_) {
    // Holds the state while the probe runs, for instance at resetting after a restart.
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
  // If hci1 is in use and hci0 takes over, both states are poweredOn and the comparison below
  // would see no change. The delegate therefore hears resetting here, then poweredOn for hci0 at
  // the end.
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
    // Must run before adapterInUse_ changes below, because the unregister calls are addressed to
    // the old adapter.
    dropPublication();
  }
  state_ = next;
  // Set before the delegate is told, since it may publish from inside the callback and canPublish
  // needs the adapter.
  adapterInUse_ = next == PeripheralManagerState::poweredOn ? inventory_.adapter()->path : QString();
  delegate_.peripheralManagerDidUpdateState(*this);
}

bool BluezPeripheralManager::canPublish() const {
  return state_ == PeripheralManagerState::poweredOn && !bluezOwner_.isEmpty() && !adapterInUse_.isEmpty();
}

void BluezPeripheralManager::dropPublication() {
  removeAllServices();
  // The path is read from the exported advertisement, so the message goes out before the
  // withdrawal clears it.
  if (const auto& advertisement = exported_->advertisement()) {
    if (!bluezOwner_.isEmpty() && !adapterInUse_.isEmpty()) {
      tellBluez(adapterInUse_, bluezAdvertisingManagerInterface, "UnregisterAdvertisement",
                {QVariant::fromValue(QDBusObjectPath(advertisement->path))});
    }
    exported_->withdrawAdvertisement();
  }
  // Outdates a pending RegisterAdvertisement answer and a queued failure report, so neither
  // reaches the delegate.
  ++advertisementGeneration_;
}

void BluezPeripheralManager::onInterfacesAdded(const QDBusMessage& message) {
  if (!inventoryReady_ || message.signature() != QLatin1String("oa{sa{sv}}")) {
    return;
  }
  const QString path = message.arguments().at(0).value<QDBusObjectPath>().path();
  // The inventory is updated first and yields the devices that left. They are unsubscribed before
  // updateState, which may withdraw the application they were subscribed to. The other two signal
  // handlers keep the same order.
  exported_->centralsLeft(inventory_.interfacesAdded(path, qdbus_cast<BluezInterfaceProperties>(message.arguments().at(1))));
  exported_->inventoryChanged();
  updateState();
}

void BluezPeripheralManager::onInterfacesRemoved(const QDBusMessage& message) {
  if (!inventoryReady_ || message.signature() != QLatin1String("oas")) {
    return;
  }
  const QString path = message.arguments().at(0).value<QDBusObjectPath>().path();
  exported_->centralsLeft(inventory_.interfacesRemoved(path, message.arguments().at(1).toStringList()));
  exported_->inventoryChanged();
  updateState();
}

void BluezPeripheralManager::onPropertiesChanged(const QDBusMessage& message) {
  if (!inventoryReady_ || message.signature() != QLatin1String("sa{sv}as")) {
    return;
  }
  const auto& arguments = message.arguments();
  exported_->centralsLeft(inventory_.propertiesChanged(message.path(), arguments.at(0).toString(),
                                            qdbus_cast<QVariantMap>(arguments.at(1)), arguments.at(2).toStringList()));
  exported_->inventoryChanged();
  updateState();
}

// --- the transport's operations ----------------------------------------------

void BluezPeripheralManager::removeAllServices() {
  // Raised even when nothing is published, so that a failure report still queued by addService is
  // dropped too.
  ++appGeneration_;
  const auto& application = exported_->application();
  if (application && !bluezOwner_.isEmpty() && !adapterInUse_.isEmpty()) {
    tellBluez(adapterInUse_, bluezGattManagerInterface, "UnregisterApplication",
              {QVariant::fromValue(QDBusObjectPath(application->path()))});
  }
  exported_->withdraw();
  appRegistered_ = false;
}

void BluezPeripheralManager::addService(const MutableService& service) {
  if (exported_->application()) {
    removeAllServices();  // one service at a time is all the transport publishes
  }
  // The generation also names the object path. If generation 4 is published, the removal above
  // raises the counter to 5 and this line to 6, so the new tree ends in "/app6".
  const std::uint64_t generation = ++appGeneration_;
  if (!canPublish()) {
    // Queued so that the delegate never gets this failure from inside addService. The check drops
    // it if a service was added or removed in the meantime.
    QTimer::singleShot(0, this, [this, service, generation] {
      if (generation == appGeneration_) {
        delegate_.peripheralManagerDidAddService(*this, service, tr("Bluetooth is not powered on"));
      }
    });
    return;
  }
  // Exported before the call because bluetoothd reads the tree with GetManagedObjects before it
  // answers RegisterApplication.
  const BluezGattApplication& application = exported_->publish(generation, service);
  callBluez(adapterInUse_, bluezGattManagerInterface, "RegisterApplication",
            {QVariant::fromValue(QDBusObjectPath(application.path())), QVariantMap()},
            [this, generation](const QDBusMessage& answer) {
              if (!exported_->application() || generation != appGeneration_) {
                return;  // removed or replaced meanwhile
              }
              // A copy, because withdraw below lets go of the application and the delegate may
              // replace it from inside the callback.
              const MutableService published = exported_->application()->service();
              if (answer.type() == QDBusMessage::ErrorMessage) {
                exported_->withdraw();
                delegate_.peripheralManagerDidAddService(*this, published, describe(answer));
                return;
              }
              // Set before the delegate is told, so that updateValue already works from inside its
              // callback.
              appRegistered_ = true;
              delegate_.peripheralManagerDidAddService(*this, published, std::nullopt);
            });
}

void BluezPeripheralManager::startAdvertising(const AdvertisementData& data) {
  // A second call replaces the first, whose answer then no longer matches the generation and is
  // not reported.
  const std::uint64_t generation = ++advertisementGeneration_;
  if (const auto& advertisement = exported_->advertisement();
      advertisement && !bluezOwner_.isEmpty() && !adapterInUse_.isEmpty()) {
    tellBluez(adapterInUse_, bluezAdvertisingManagerInterface, "UnregisterAdvertisement",
              {QVariant::fromValue(QDBusObjectPath(advertisement->path))});
  }
  exported_->withdrawAdvertisement();
  if (!canPublish()) {
    QTimer::singleShot(0, this, [this, generation] {
      if (generation == advertisementGeneration_) {
        delegate_.peripheralManagerDidStartAdvertising(*this, tr("Bluetooth is not powered on"));
      }
    });
    return;
  }
  const BluezAdvertisement& advertisement = exported_->advertise(generation, data);
  callBluez(adapterInUse_, bluezAdvertisingManagerInterface, "RegisterAdvertisement",
            {QVariant::fromValue(QDBusObjectPath(advertisement.path)), QVariantMap()},
            [this, generation](const QDBusMessage& answer) {
              if (!exported_->advertisement() || generation != advertisementGeneration_) {
                return;
              }
              if (answer.type() == QDBusMessage::ErrorMessage) {
                // Takes back the advertisement alone; a published service stays registered.
                exported_->withdrawAdvertisement();
                delegate_.peripheralManagerDidStartAdvertising(*this, describe(answer));
                return;
              }
              delegate_.peripheralManagerDidStartAdvertising(*this, std::nullopt);
            });
}

void BluezPeripheralManager::respond(const ATTRequest& request, ATTError result) {
  exported_->respond(request, result);
}

std::optional<std::vector<Central>> BluezPeripheralManager::subscribedCentrals(
    const MutableCharacteristic& characteristic) const {
  return exported_->subscribedCentrals(characteristic);
}

// The list of centrals is ignored because the notification cannot be addressed to single devices.
// Gives false without notifying until RegisterApplication has succeeded.
bool BluezPeripheralManager::updateValue(ByteView value, const MutableCharacteristic& characteristic,
                                         const std::vector<Central>&) {
  return appRegistered_ && !bluezOwner_.isEmpty() && exported_->notify(value, characteristic);
}

void BluezPeripheralManager::setDesiredConnectionLatency(ConnectionLatency, const Central&) {
  // BlueZ offers a peripheral no way to ask for connection parameters.
}

void BluezPeripheralManager::openBondingWindow() { exported_->openBondingWindow(); }

void BluezPeripheralManager::closeBondingWindow() { exported_->closeBondingWindow(); }

}  // namespace tavrin
