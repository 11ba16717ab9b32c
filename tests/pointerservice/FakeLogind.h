#pragma once

// systemd-logind as the pointer service sees it, on a test's own bus: the
// Manager's GetSessionByPID and GetUser (with logind's own errors), a
// user's Display and a session's Active property, and the signals logind
// sends when a session stops being active (PropertiesChanged with the new
// value) or goes (SessionRemoved). The watch blocks on its calls, so the
// fake answers on a thread of its own (test::ObjectThread); its state is
// set from the test's.
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMetaType>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>


#include <map>
#include <mutex>
#include <utility>

namespace tavrin::test {

// A user's Display property: (so), the session's id and path.
struct LogindDisplay {
  QString id;
  QDBusObjectPath path;
};

inline QDBusArgument& operator<<(QDBusArgument& argument, const LogindDisplay& display) {
  argument.beginStructure();
  argument << display.id << display.path;
  argument.endStructure();
  return argument;
}

inline const QDBusArgument& operator>>(const QDBusArgument& argument, LogindDisplay& display) {
  argument.beginStructure();
  argument >> display.id >> display.path;
  argument.endStructure();
  return argument;
}

}  // namespace tavrin::test

Q_DECLARE_METATYPE(tavrin::test::LogindDisplay)

namespace tavrin::test {

class FakeLogind final : public QDBusVirtualObject {
 public:
  static constexpr const char* root = "/org/freedesktop/login1";

  explicit FakeLogind(QDBusConnection bus) : bus_(std::move(bus)) {
    qDBusRegisterMetaType<LogindDisplay>();
    bus_.registerVirtualObject(QString::fromLatin1(root), this, QDBusConnection::SubPath);
    bus_.registerService(QStringLiteral("org.freedesktop.login1"));
  }

  static QString sessionPath(const QString& id) { return QString::fromLatin1(root) + "/session/" + id; }
  static QString userPath(uint uid) { return QString::fromLatin1(root) + "/user/_" + QString::number(uid); }

  void addSession(const QString& id, uint uid, bool active) {
    const std::lock_guard lock(mutex_);
    sessions_[id] = {uid, active};
  }
  void placeProcess(uint pid, const QString& session) {
    const std::lock_guard lock(mutex_);
    processes_[pid] = session;
  }
  void forgetProcess(uint pid) {
    const std::lock_guard lock(mutex_);
    processes_.erase(pid);
  }
  // The session a user's processes outside any session belong to.
  void setDisplay(uint uid, const QString& session) {
    const std::lock_guard lock(mutex_);
    displays_[uid] = session;
  }

  // `announce` false: the moment between the change and its signal.
  void setActive(const QString& id, bool active, bool announce = true) {
    {
      const std::lock_guard lock(mutex_);
      sessions_[id].active = active;
    }
    if (!announce) return;
    auto signal = QDBusMessage::createSignal(sessionPath(id), QStringLiteral("org.freedesktop.DBus.Properties"),
                                             QStringLiteral("PropertiesChanged"));
    signal << QStringLiteral("org.freedesktop.login1.Session") << QVariantMap{{QStringLiteral("Active"), active}}
           << QStringList{};
    bus_.send(signal);
  }
  void removeSession(const QString& id) {
    {
      const std::lock_guard lock(mutex_);
      sessions_.erase(id);
    }
    auto signal = QDBusMessage::createSignal(QString::fromLatin1(root), QStringLiteral("org.freedesktop.login1.Manager"),
                                             QStringLiteral("SessionRemoved"));
    signal << id << QVariant::fromValue(QDBusObjectPath(sessionPath(id)));
    bus_.send(signal);
  }

  QString introspect(const QString&) const override { return {}; }

  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    const std::lock_guard lock(mutex_);
    const QString member = message.member();
    const auto arguments = message.arguments();
    if (member == QLatin1String("GetSessionByPID")) {
      const auto found = processes_.find(arguments.value(0).toUInt());
      return answer(connection, found == processes_.end()
                                    ? message.createErrorReply(QStringLiteral("org.freedesktop.login1.NoSessionForPID"),
                                                               QStringLiteral("PID does not belong to any known session"))
                                    : message.createReply(QVariant::fromValue(QDBusObjectPath(sessionPath(found->second)))));
    }
    if (member == QLatin1String("GetUser")) {
      const uint uid = arguments.value(0).toUInt();
      return answer(connection, displays_.contains(uid)
                                    ? message.createReply(QVariant::fromValue(QDBusObjectPath(userPath(uid))))
                                    : message.createErrorReply(QStringLiteral("org.freedesktop.login1.NoSuchUser"),
                                                               QStringLiteral("User not known")));
    }
    if (member == QLatin1String("Get") && arguments.value(1).toString() == QLatin1String("Display")) {
      const QString session = displays_[message.path().section('_', -1).toUInt()];
      const LogindDisplay display{session, QDBusObjectPath(session.isEmpty() ? QStringLiteral("/") : sessionPath(session))};
      return answer(connection, message.createReply(QVariant::fromValue(QDBusVariant(QVariant::fromValue(display)))));
    }
    if (member == QLatin1String("Get") && arguments.value(1).toString() == QLatin1String("Active")) {
      const auto found = sessions_.find(message.path().section('/', -1));
      return answer(connection, found == sessions_.end()
                                    ? message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.UnknownObject"),
                                                               QStringLiteral("no such session"))
                                    : message.createReply(QVariant::fromValue(QDBusVariant(found->second.active))));
    }
    return false;
  }

 private:
  struct Session {
    uint uid = 0;
    bool active = false;
  };

  static bool answer(const QDBusConnection& connection, const QDBusMessage& reply) {
    return connection.send(reply);
  }

  QDBusConnection bus_;
  std::mutex mutex_;
  std::map<QString, Session> sessions_;
  std::map<uint, QString> processes_;
  std::map<uint, QString> displays_;
};

}  // namespace tavrin::test
