#include "app/SingleInstance.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>

namespace tavrin {

namespace {

// RequestName's flag and answer, as the D-Bus protocol numbers them.
constexpr uint doNotQueue = 4;
constexpr uint primaryOwner = 1;

}  // namespace

SingleInstance::Claim SingleInstance::claim() {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected() || bus.interface() == nullptr) {
    return Claim::noSessionBus;
  }
  // Exported first, so a second launch that sees the name can always call us.
  bus.registerObject(QString::fromLatin1(objectPath), this, QDBusConnection::ExportScriptableSlots);
  // The bus daemon answers at once; a hung one must not hold start-up for
  // the 25 s default, so the wait is bounded and no answer counts as no bus.
  auto request = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                                QStringLiteral("/org/freedesktop/DBus"),
                                                QStringLiteral("org.freedesktop.DBus"), QStringLiteral("RequestName"));
  request.setArguments({QString::fromLatin1(serviceName), QVariant::fromValue(doNotQueue)});
  const QDBusMessage reply = bus.call(request, QDBus::Block, claimTimeoutMs);
  if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() &&
      reply.arguments().constFirst().toUInt() == primaryOwner) {
    return Claim::owner;
  }
  bus.unregisterObject(QString::fromLatin1(objectPath));
  return reply.type() == QDBusMessage::ReplyMessage ? Claim::alreadyRunning : Claim::noSessionBus;
}

bool SingleInstance::activateRunning() {
  const QDBusMessage call = QDBusMessage::createMethodCall(
      QString::fromLatin1(serviceName), QString::fromLatin1(objectPath), QString::fromLatin1(serviceName),
      QStringLiteral("Activate"));
  const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 5000);
  return reply.type() == QDBusMessage::ReplyMessage;
}

void SingleInstance::Activate() {
  emit activationRequested();
}

}  // namespace tavrin
