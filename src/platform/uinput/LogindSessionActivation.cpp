/*
 * Turns logind's property signals into calls of a callback. The constructor asks for the session's
 * object path, and the reply handler subscribes to changes on that path, so activations before the
 * reply go unreported. From then on propertiesChanged filters each signal and runs the callback.
 */
#include "platform/uinput/LogindSessionActivation.h"

#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

#include <unistd.h>

namespace tavrin {

namespace {

const QString login1 = QStringLiteral("org.freedesktop.login1");

}  // namespace

// Asked without waiting: start-up must not hang on a slow logind.
LogindSessionActivation::LogindSessionActivation(QDBusConnection systemBus, std::function<void()> becameActive,
                                                 QObject* parent)
    : QObject(parent), bus_(std::move(systemBus)), becameActive_(std::move(becameActive)) {
  if (!bus_.isConnected()) return;
  auto message = QDBusMessage::createMethodCall(login1, QStringLiteral("/org/freedesktop/login1"),
                                                QStringLiteral("org.freedesktop.login1.Manager"),
                                                QStringLiteral("GetSessionByPID"));
  message << static_cast<uint>(::getpid());
  auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(message), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher] {
    watcher->deleteLater();
    const QDBusPendingReply<QDBusObjectPath> reply = *watcher;
    // On an error session_ stays empty and nothing is subscribed, so the callback never runs.
    if (reply.isError()) return;
    session_ = reply.value().path();
    bus_.connect(login1, session_, QStringLiteral("org.freedesktop.DBus.Properties"),
                 QStringLiteral("PropertiesChanged"), this,
                 SLOT(propertiesChanged(QString, QVariantMap, QStringList)));
  });
}

void LogindSessionActivation::propertiesChanged(const QString& interface, const QVariantMap& changed,
                                                const QStringList& /*invalidated*/) {
  // The signal names the interface whose properties changed, and the subscription does not narrow
  // it.
  if (interface != QLatin1String("org.freedesktop.login1.Session")) return;
  const auto active = changed.find(QStringLiteral("Active"));
  // Active turning false, or a change to another property alone, calls nothing.
  if (active != changed.end() && active->toBool()) becameActive_();
}

}  // namespace tavrin
