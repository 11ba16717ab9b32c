/*
 * Finds out whether the Bluetooth adapter can be used for LE advertising now and, if not, what
 * stands in the way. check() first asks who owns bluetoothd's name, then asks that owner for its
 * managed objects; fromInventory() turns the answer into a condition, reading the rfkill switches
 * where the adapter alone does not settle it. Each path ends in finish(), which keeps a result
 * only if no newer check has begun. Both D-Bus steps are asynchronous and need a running event
 * loop.
 */
#include "platform/bluez/BluezAvailability.h"

#include "platform/bluez/BluezInventory.h"

#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTime>

#include <optional>
#include <utility>

namespace tavrin {

namespace {

QString readTrimmed(const QString& path) {
  // An unreadable file gives an empty string, which equals none of the values rfkillBlocked()
  // compares with. Trimming drops the newline that sysfs puts after a value.
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll()).trimmed() : QString();
}

}  // namespace

BluezAvailability::BluezAvailability(const QDBusConnection& bus, QObject* parent)
    : BluezAvailability(bus, Options{}, parent) {}

BluezAvailability::BluezAvailability(const QDBusConnection& bus, Options options, QObject* parent)
    : QObject(parent), bus_(bus), options_(std::move(options)) {
  registerBluezTypes();
}

void BluezAvailability::check() {
  // Each check takes its own number: if a second one starts while the first waits, the first
  // carries 1, generation_ is 2, and finish() drops the late answer.
  const std::uint64_t generation = ++generation_;
  checking_ = true;
  emit changed();
  if (!bus_.isConnected()) {
    finish(Condition::noBluetoothd, generation);
    return;
  }
  auto* pending = new QDBusPendingCallWatcher(askBluezOwner(bus_, options_.callTimeout), this);
  connect(pending, &QDBusPendingCallWatcher::finished, this, [this, pending, generation] {
    pending->deleteLater();
    const QDBusMessage answer = pending->reply();
    // The signature is tested before the arguments are read, so at(0) exists and is a string.
    if (answer.type() != QDBusMessage::ReplyMessage || answer.signature() != QLatin1String("s")) {
      finish(Condition::noBluetoothd, generation);
      return;
    }
    askForInventory(answer.arguments().at(0).toString(), generation);
  });
}

void BluezAvailability::askForInventory(const QString& owner, std::uint64_t generation) {
  QDBusMessage call = QDBusMessage::createMethodCall(owner, QStringLiteral("/"), QLatin1String(bluezObjectManagerInterface),
                                                     QStringLiteral("GetManagedObjects"));
  // Asking must not start a service as a side effect.
  call.setAutoStartService(false);
  auto* pending = new QDBusPendingCallWatcher(bus_.asyncCall(call, static_cast<int>(options_.callTimeout.count())), this);
  connect(pending, &QDBusPendingCallWatcher::finished, this, [this, pending, generation] {
    pending->deleteLater();
    finish(fromInventory(pending->reply()), generation);
  });
}

BluezAvailability::Condition BluezAvailability::fromInventory(const QDBusMessage& answer) const {
  // Tested before the general case below, which would otherwise report a refusal as a missing
  // bluetoothd.
  if (answer.type() == QDBusMessage::ErrorMessage &&
      answer.errorName() == QLatin1String("org.freedesktop.DBus.Error.AccessDenied")) {
    return Condition::notPermitted;
  }
  if (answer.type() != QDBusMessage::ReplyMessage || answer.signature() != QLatin1String(bluezManagedObjectsSignature)) {
    return Condition::noBluetoothd;  // there, but not answering as bluetoothd does
  }
  BluezInventory inventory;
  inventory.reset(qdbus_cast<BluezManagedObjects>(answer.arguments().at(0)));
  const auto adapter = inventory.adapter();
  // A blocked radio may also take the adapter off the bus altogether.
  if (!adapter) return rfkillBlocked() ? Condition::adapterBlocked : Condition::noAdapter;
  // Missing LE advertising is told first, since switching the adapter on would not help. An
  // adapter without power counts as blocked if either its own state or rfkill says so: "off" with
  // a soft block of 1 gives adapterBlocked.
  if (!adapter->canAdvertise) return Condition::noLowEnergy;
  if (adapter->powered) return Condition::ready;
  return adapter->powerState == QLatin1String("off-blocked") || rfkillBlocked() ? Condition::adapterBlocked
                                                                                : Condition::adapterOff;
}

bool BluezAvailability::rfkillBlocked() const {
  const QDir root(options_.rfkillRoot);
  for (const QString& entry : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    const QString folder = root.filePath(entry);
    if (readTrimmed(folder + "/type") != QLatin1String("bluetooth")) continue;
    // One blocked Bluetooth switch is enough, even if another one is open.
    if (readTrimmed(folder + "/soft") == QLatin1String("1") || readTrimmed(folder + "/hard") == QLatin1String("1")) {
      return true;
    }
  }
  return false;
}

void BluezAvailability::finish(Condition condition, std::uint64_t generation) {
  if (generation != generation_) return;
  condition_ = condition;
  checking_ = false;
  checkedAt_ = QLocale().toString(QTime::currentTime(), QLocale::LongFormat);
  emit changed();
}

const BluezAvailability::Explanation* BluezAvailability::explanation() const {
  for (const Explanation& candidate : explanations) {
    // Condition::unknown has no row in the table, so the result is null then: reason() and
    // advice() are empty and reportLine() says "bluetooth=unknown".
    if (candidate.condition == condition_) return &candidate;
  }
  return nullptr;
}

QString BluezAvailability::reason() const {
  const Explanation* found = explanation();
  return found != nullptr && found->reason != nullptr ? tr(found->reason) : QString();
}

QString BluezAvailability::advice() const {
  const Explanation* found = explanation();
  return found != nullptr && found->advice != nullptr ? tr(found->advice) : QString();
}

QString BluezAvailability::reportLine() const {
  const Explanation* found = explanation();
  return QStringLiteral("bluetooth=") + QLatin1String(found != nullptr ? found->reportName : "unknown");
}

}  // namespace tavrin
