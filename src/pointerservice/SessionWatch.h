#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace tavrin {

// The logind session a caller's devices were made for, and the moment it
// stops being the active one at its seat (a switch to another session, a
// lock on some desktops, a logout): the devices go then, as the grant was
// for the user in front of the seat. Where no logind answers there is no
// session to follow.
class SessionWatch final : public QObject {
  Q_OBJECT

 public:
  explicit SessionWatch(QDBusConnection bus, QObject* parent = nullptr);

  // The caller's own session, or for a process outside any (a user
  // service) its user's display session, as polkit takes it; empty when
  // logind knows none.
  QString sessionOf(uint pid, uint uid);

  // From now on `ended` says when `session` stops being active or goes.
  void watch(const QString& session);

  // Whether logind says `session` is the active one at its seat now; false
  // when logind does not answer.
  bool active(const QString& session);

 signals:
  void ended(const QString& session);

 private slots:
  void propertiesChanged(const QString& interface, const QVariantMap& changed, const QStringList& invalidated,
                         const QDBusMessage& message);
  void sessionRemoved(const QString& id, const QDBusObjectPath& path);

 private:
  QDBusConnection bus_;
  QSet<QString> watched_;
};

}  // namespace tavrin
