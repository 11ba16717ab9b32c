/*
 * Serialises D-Bus calls through a thread of its own. `enqueue` appends under the mutex and wakes
 * that thread; `sendNext` takes one message, sends it, and is called again by its answer until
 * nothing waits.
 */
#include "platform/portal/PortalCallQueue.h"

#include <QDBusPendingCallWatcher>
#include <QThread>

#include <utility>

namespace tavrin {

PortalCallQueue::PortalCallQueue(QDBusConnection bus) : bus_(std::move(bus)) {}

std::unique_ptr<PortalCallQueue, void (*)(PortalCallQueue*)> PortalCallQueue::start(QDBusConnection bus) {
  auto* thread = new QThread;
  thread->setObjectName(QStringLiteral("portal calls"));
  auto* queue = new PortalCallQueue(std::move(bus));
  queue->moveToThread(thread);
  thread->start();
  return {queue, &PortalCallQueue::stop};
}

// The thread ends first, so nothing of the queue runs while it goes.
void PortalCallQueue::stop(PortalCallQueue* queue) {
  // Read before the queue is deleted, since the thread is reached through it. Messages still
  // waiting are dropped unsent.
  QThread* thread = queue->thread();
  thread->quit();
  thread->wait();
  delete queue;
  delete thread;
}

bool PortalCallQueue::enqueue(QDBusMessage message) {
  {
    std::lock_guard lock(mutex_);
    if (waiting_.size() >= capacity) {
      return false;
    }
    waiting_.push_back(std::move(message));
    if (scheduled_) {
      return true;
    }
    scheduled_ = true;
  }
  QMetaObject::invokeMethod(this, &PortalCallQueue::sendNext, Qt::QueuedConnection);
  return true;
}

void PortalCallQueue::sendNext() {
  // `scheduled_` stays true here, so later calls to `enqueue` post no more wake-ups; the pending
  // answer calls `sendNext`, which clears it. With A in flight, B posts one wake-up that ends here
  // and C posts none; A's answer then sends B, and B's sends C.
  if (inFlight_) {
    return;
  }
  QDBusMessage next;
  {
    std::lock_guard lock(mutex_);
    scheduled_ = false;
    if (waiting_.empty()) {
      return;
    }
    next = std::move(waiting_.front());
    waiting_.pop_front();
  }
  inFlight_ = true;
  // An error answer (the session just ended, say) is no reason to stop.
  auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(next, answerTimeoutMs), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher] {
    watcher->deleteLater();
    inFlight_ = false;
    sendNext();
  });
}

}  // namespace tavrin
