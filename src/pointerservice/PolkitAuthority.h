#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <functional>

namespace tavrin {

// Asks polkit whether the sender of a call on the system bus may take an
// action, with the sender's bus name as the subject: polkit itself looks up
// its user, process and session. No interaction: the service never asks
// for a password, the answer is the policy's.
class PolkitAuthority final : public QObject {
  Q_OBJECT

 public:
  // `allowed`; otherwise `detail` says why not, for the refusal.
  using Answer = std::function<void(bool allowed, const QString& detail)>;

  PolkitAuthority(QDBusConnection bus, QString action, QObject* parent = nullptr);

  // Answers once, later, on this thread.
  void check(const QString& busName, Answer answer);

 private:
  QDBusConnection bus_;
  QString action_;
};

}  // namespace tavrin
