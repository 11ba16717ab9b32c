#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <QString>

#include <memory>

namespace tavrin {

// One caller's watch of Escape and the socket it holds: each notice is one
// byte (pointerservice::escapeNotice). What the caller writes is read and
// dropped. When the caller's end closes, or the socket fails, the watch ends.
class EscapeWatchChannel final : public QObject {
  Q_OBJECT

 public:
  // Takes `socket` (our end of the pair).
  EscapeWatchChannel(int socket, QString session, QObject* parent = nullptr);
  ~EscapeWatchChannel() override;

  // The logind session the watch was granted for.
  const QString& session() const { return session_; }

  // Tells the caller that Escape went down. A caller whose queue is full
  // has notices it has not read: one more would tell it nothing.
  void notify();

 signals:
  void closed();

 private:
  void readSocket();
  void close();

  int socket_;
  QString session_;
  std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace tavrin
