#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>

namespace tavrin {

// The moment this process's logind session becomes the active one at its
// seat (logind's PropertiesChanged with Active true): a switch back to it,
// an unlock. Without logind, or outside any session, it never comes.
class LogindSessionActivation final : public QObject {
  Q_OBJECT

 public:
  LogindSessionActivation(QDBusConnection systemBus, std::function<void()> becameActive, QObject* parent = nullptr);

  // The session's object path once logind named it; empty before.
  const QString& session() const { return session_; }

 private slots:
  void propertiesChanged(const QString& interface, const QVariantMap& changed, const QStringList& invalidated);

 private:
  QDBusConnection bus_;
  std::function<void()> becameActive_;
  QString session_;
};

}  // namespace tavrin
