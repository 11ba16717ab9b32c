#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>

#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>

class QThread;

namespace tavrin {

// Sends the notify calls in their order. The portal front-end handles each
// incoming call on a worker thread of its own and forwards it from there:
// calls sent back to back overtake each other (a button's release before
// its press, an old position after a new one). So each call goes out only
// once the portal has answered the one before, which it does after
// forwarding it. The waiting happens on a thread of this queue's own, with
// its event loop asleep while nothing is queued: the poster's thread only
// appends.
class PortalCallQueue final : public QObject {
  Q_OBJECT

 public:
  // More than this many calls unanswered: the portal hangs; new ones are
  // refused rather than piling up.
  static constexpr std::size_t capacity = 256;
  // A call the portal has not answered by then no longer holds the rest up.
  static constexpr int answerTimeoutMs = 1000;

  // Starts the queue's thread; `bus` is the connection the calls go out on.
  static std::unique_ptr<PortalCallQueue, void (*)(PortalCallQueue*)> start(QDBusConnection bus);

  // Any thread. False when the queue is full.
  bool enqueue(QDBusMessage message);

 private:
  explicit PortalCallQueue(QDBusConnection bus);
  static void stop(PortalCallQueue* queue);
  void sendNext();

  QDBusConnection bus_;
  std::mutex mutex_;
  std::deque<QDBusMessage> waiting_;
  bool scheduled_ = false;  // a sendNext is on its way to the queue's thread
  bool inFlight_ = false;   // queue thread only
};

}  // namespace tavrin
