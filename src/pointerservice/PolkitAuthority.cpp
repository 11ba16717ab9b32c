/*
 * Sends polkit an authorization query without blocking and turns the reply into a yes or no for
 * the callback. The constructor registers the D-Bus types that check needs for its arguments. An
 * error, a timeout or an empty reply comes out as a refusal.
 */
#include "pointerservice/PolkitAuthority.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

#include <utility>

namespace tavrin {

namespace {

// polkit's Subject: (sa{sv}).
struct PolkitSubject {
  QString kind;
  QVariantMap details;
};

using StringMap = QMap<QString, QString>;

// The fields must be written in the order of the signature, and read back in the same order below.
// Registering the type with Qt needs both operators.
QDBusArgument& operator<<(QDBusArgument& argument, const PolkitSubject& subject) {
  argument.beginStructure();
  argument << subject.kind << subject.details;
  argument.endStructure();
  return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, PolkitSubject& subject) {
  argument.beginStructure();
  argument >> subject.kind >> subject.details;
  argument.endStructure();
  return argument;
}

constexpr int polkitTimeoutMs = 10000;

}  // namespace

}  // namespace tavrin

// The macro has to stand at global scope, and before the type's first use as a metatype, so the
// namespace is closed around it.
Q_DECLARE_METATYPE(tavrin::PolkitSubject)

namespace tavrin {

PolkitAuthority::PolkitAuthority(QDBusConnection bus, QString action, QObject* parent)
    : QObject(parent), bus_(std::move(bus)), action_(std::move(action)) {
  qDBusRegisterMetaType<PolkitSubject>();
  qDBusRegisterMetaType<StringMap>();
}

void PolkitAuthority::check(const QString& busName, Answer answer) {
  auto message = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.PolicyKit1"), QStringLiteral("/org/freedesktop/PolicyKit1/Authority"),
      QStringLiteral("org.freedesktop.PolicyKit1.Authority"), QStringLiteral("CheckAuthorization"));
  const PolkitSubject subject{QStringLiteral("system-bus-name"), {{QStringLiteral("name"), busName}}};
  // The order is fixed by CheckAuthorization: subject, action, details, flags, cancellation id.
  // Flags of 0 leave user interaction off.
  message << QVariant::fromValue(subject) << action_ << QVariant::fromValue(StringMap{}) << uint(0) << QString();
  auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(message, polkitTimeoutMs), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [watcher, answer = std::move(answer)] {
    watcher->deleteLater();
    const QDBusMessage reply = watcher->reply();
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
      answer(false, QStringLiteral("polkit did not answer: ") + watcher->error().message());
      return;
    }
    // (bba{ss}): authorized, a challenge (interaction would be needed), details.
    const auto result = reply.arguments().at(0).value<QDBusArgument>();
    bool authorized = false;
    bool challenge = false;
    StringMap details;
    result.beginStructure();
    result >> authorized >> challenge >> details;
    result.endStructure();
    // Only the first flag decides: a reply with authorized false and challenge true is a refusal.
    answer(authorized, authorized ? QString() : QStringLiteral("polkit does not allow this caller"));
  });
}

}  // namespace tavrin
