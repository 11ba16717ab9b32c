#pragma once

#include "output/GlobalKeyMonitor.h"
#include "platform/uinput/PointerServiceClient.h"

#include <QDBusConnection>
#include <QSocketNotifier>
#include <QTimer>
#include <QVariantMap>

#include <chrono>
#include <map>
#include <memory>

namespace tavrin {

// Escape from the pointer service, for a user who may not read the
// keyboards: the service reads them and tells us only that Escape went
// down, while our session is active (PointerServiceInterface.h). Listening
// while the service's socket is open. When it closes (our session stopped
// being active, the service ended) we ask again at once; when the service
// refuses, `sourceRefused` says so and we ask again later, the interval
// doubling from `firstRetry` up to `lastRetry`, and at once when logind
// says a session became active (ours, back at the seat, among them).
class ServiceKeyMonitor final : public GlobalKeyMonitor {
  Q_OBJECT

 public:
  static constexpr std::chrono::milliseconds defaultFirstRetry{1000};
  static constexpr std::chrono::milliseconds defaultLastRetry{60000};

  explicit ServiceKeyMonitor(QDBusConnection bus = QDBusConnection::systemBus(),
                             std::chrono::milliseconds firstRetry = defaultFirstRetry,
                             std::chrono::milliseconds lastRetry = defaultLastRetry, QObject* parent = nullptr);
  ~ServiceKeyMonitor() override;

  // Absent when the system bus has no pointer service to ask.
  std::optional<Token> addMonitor(Handler handler) override;
  void removeMonitor(Token token) override;
  bool isListening() const override { return socket_ >= 0; }

 private slots:
  void sessionChanged(const QString& interface, const QVariantMap& changed, const QStringList& invalidated);

 private:
  void ask();
  void answered(PointerServiceClient::Watch watch);
  void readSocket();
  void closeSocket();

  QDBusConnection bus_;
  PointerServiceClient client_;
  std::chrono::milliseconds firstRetry_;
  std::chrono::milliseconds lastRetry_;
  std::chrono::milliseconds nextRetry_;
  QTimer retry_;
  int socket_ = -1;
  std::unique_ptr<QSocketNotifier> notifier_;
  // Answers to a question asked before the last monitor went are dropped.
  std::shared_ptr<int> asking_;
  std::map<Token, Handler> handlers_;
  Token nextToken_ = 1;
};

}  // namespace tavrin
