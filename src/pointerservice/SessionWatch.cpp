/*
 * Finds the logind session behind a process and reports when a watched session stops being active
 * or is removed. Queries to logind block, while changes arrive as D-Bus signals. The set of
 * watched paths ties the two together: watch adds a path and subscribes to it, propertiesChanged
 * ignores paths outside the set, and sessionRemoved takes the path out again.
 */
#include "pointerservice/SessionWatch.h"

#include <QDBusReply>
#include <QDebug>
#include <QDBusVariant>

#include <utility>

namespace tavrin {

namespace {

const QString login1 = QStringLiteral("org.freedesktop.login1");
const QString managerPath = QStringLiteral("/org/freedesktop/login1");
const QString managerInterface = QStringLiteral("org.freedesktop.login1.Manager");
const QString sessionInterface = QStringLiteral("org.freedesktop.login1.Session");
const QString properties = QStringLiteral("org.freedesktop.DBus.Properties");
// This bounds each blocking call. At worst sessionOf makes three in a row, so it can hold the
// thread for about 6 seconds.
constexpr int logindTimeoutMs = 2000;

QDBusMessage call(const QDBusConnection& bus, const QString& path, const QString& interface, const QString& method,
                  const QVariantList& arguments) {
  auto message = QDBusMessage::createMethodCall(login1, path, interface, method);
  message.setArguments(arguments);
  return bus.call(message, QDBus::Block, logindTimeoutMs);
}

// The value comes wrapped in a D-Bus variant, which is unpacked here. A failed query gives an
// invalid QVariant, which active reads as false, so a session logind cannot vouch for counts as
// inactive.
QVariant logindProperty(const QDBusConnection& bus, const QString& path, const QString& interface, const QString& name) {
  const QDBusMessage reply = call(bus, path, properties, QStringLiteral("Get"), {interface, name});
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
    return {};
  }
  return reply.arguments().at(0).value<QDBusVariant>().variant();
}

}  // namespace

SessionWatch::SessionWatch(QDBusConnection bus, QObject* parent) : QObject(parent), bus_(std::move(bus)) {
  // A slot is matched to the signal by its types' names, which Qt knows only
  // once the type is registered: without this, the connection fails.
  qRegisterMetaType<QDBusObjectPath>();
  if (!bus_.connect(login1, managerPath, managerInterface, QStringLiteral("SessionRemoved"), this,
                    SLOT(sessionRemoved(QString, QDBusObjectPath)))) {
    qWarning().noquote() << "cannot follow logind's removed sessions:" << bus_.lastError().message();
  }
}

// The process's own session comes first. One that belongs to none, such as a program run by the
// user's service manager, falls back to the user's display session. An empty result means that
// neither was found.
QString SessionWatch::sessionOf(uint pid, uint uid) {
  const QDBusMessage own = call(bus_, managerPath, managerInterface, QStringLiteral("GetSessionByPID"), {pid});
  if (own.type() == QDBusMessage::ReplyMessage && !own.arguments().isEmpty()) {
    return own.arguments().at(0).value<QDBusObjectPath>().path();
  }
  const QDBusMessage user = call(bus_, managerPath, managerInterface, QStringLiteral("GetUser"), {uid});
  if (user.type() != QDBusMessage::ReplyMessage || user.arguments().isEmpty()) {
    return {};
  }
  const QString userPath = user.arguments().at(0).value<QDBusObjectPath>().path();
  // Display: (so), the session's id and path; "/" when there is none.
  const QVariant display = logindProperty(bus_, userPath, QStringLiteral("org.freedesktop.login1.User"),
                                    QStringLiteral("Display"));
  // Qt hands over a structure as a QDBusArgument; the invalid value of a failed query does not
  // convert and ends here.
  if (!display.canConvert<QDBusArgument>()) {
    return {};
  }
  QString id;
  QDBusObjectPath path;
  const auto argument = display.value<QDBusArgument>();
  argument.beginStructure();
  argument >> id >> path;
  argument.endStructure();
  return path.path() == QLatin1String("/") ? QString() : path.path();
}

void SessionWatch::watch(const QString& session) {
  // Connecting twice would deliver each change twice, so a session already in the set is left
  // alone.
  if (session.isEmpty() || watched_.contains(session)) {
    return;
  }
  watched_.insert(session);
  if (!bus_.connect(login1, session, properties, QStringLiteral("PropertiesChanged"), this,
                    SLOT(propertiesChanged(QString, QVariantMap, QStringList, QDBusMessage)))) {
    qWarning().noquote() << "cannot follow session" << session << ":" << bus_.lastError().message();
  }
}

bool SessionWatch::active(const QString& session) {
  return logindProperty(bus_, session, sessionInterface, QStringLiteral("Active")).toBool();
}

void SessionWatch::propertiesChanged(const QString& interface, const QVariantMap& changed,
                                     const QStringList& invalidated, const QDBusMessage& message) {
  // The signal's own arguments do not name the session; the object path does, and one slot serves
  // all the watched sessions.
  const QString session = message.path();
  if (interface != sessionInterface || !watched_.contains(session)) {
    return;
  }
  const auto value = changed.find(QStringLiteral("Active"));
  // A new value is used directly; if logind only marks Active as invalidated, it is asked. A
  // change to another property, such as IdleHint alone, gives false. The session stays watched
  // afterwards, so a later switch back and away is reported again.
  const bool stopped = value != changed.end() ? !value->toBool()
                       : invalidated.contains(QStringLiteral("Active")) && !active(session);
  if (stopped) {
    emit ended(session);
  }
}

void SessionWatch::sessionRemoved(const QString& /*id*/, const QDBusObjectPath& path) {
  // The removal is true only for a path that was in the set, so the end of an unwatched session
  // emits nothing.
  if (watched_.remove(path.path())) {
    bus_.disconnect(login1, path.path(), properties, QStringLiteral("PropertiesChanged"), this,
                    SLOT(propertiesChanged(QString, QVariantMap, QStringList, QDBusMessage)));
    emit ended(path.path());
  }
}

}  // namespace tavrin
