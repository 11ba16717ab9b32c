#include "app/SingleInstance.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>

namespace tavrin {

SingleInstance::Claim SingleInstance::claim() {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected() || bus.interface() == nullptr) {
    return Claim::noSessionBus;
  }
  // Exported first, so a second launch that sees the name can always call us.
  bus.registerObject(QString::fromLatin1(objectPath), this, QDBusConnection::ExportScriptableSlots);
  const auto reply = bus.interface()->registerService(QString::fromLatin1(serviceName),
                                                      QDBusConnectionInterface::DontQueueService,
                                                      QDBusConnectionInterface::DontAllowReplacement);
  if (reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered) {
    return Claim::owner;
  }
  bus.unregisterObject(QString::fromLatin1(objectPath));
  return Claim::alreadyRunning;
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
