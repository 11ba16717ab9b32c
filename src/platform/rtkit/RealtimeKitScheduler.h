#pragma once

#include "output/ThreadScheduling.h"

#include <QDBusConnection>
#include <QObject>

#include <sys/types.h>

#include <functional>
#include <memory>

namespace tavrin {

// Raises one thread of this process above the desktop's ordinary threads,
// the way unprivileged Linux desktop programs do: real-time round-robin
// from RealtimeKit (org.freedesktop.RealtimeKit1 on the system bus, which
// asks polkit), within its limits: RLIMIT_RTTIME set first, so a runaway
// real-time thread is stopped by the kernel, and a modest priority. If
// rtkit is absent or refuses: a raised nice level, from rtkit or, where
// this process may, by itself; else the thread stays as it was.
//
// Never waits for rtkit: the calls are asynchronous, each bounded by
// callTimeoutMs, so an rtkit that never answers costs the thread its raise
// for at most a few bounds and costs start-up nothing.
class RealtimeKitScheduler : public QObject {
  Q_OBJECT

 public:
  static constexpr int wantedPriority = 5;  // rtkit's default ceiling is 20
  static constexpr int wantedNice = -10;
  // rtkit answers a local call in well under a millisecond; past this it
  // is not coming.
  static constexpr int callTimeoutMs = 500;
  using Done = std::function<void(const ThreadScheduling&)>;

  explicit RealtimeKitScheduler(QDBusConnection systemBus, QObject* parent = nullptr);
  ~RealtimeKitScheduler() override;

  // Asks for the thread's raise and returns at once. `done` runs once, on
  // this object's thread through its event loop, with what was granted;
  // never after this object is gone. At most three call bounds in all.
  void raise(pid_t threadId, Done done);

 private:
  struct Request;
  void readLimits(const std::shared_ptr<Request>& request);
  void askRealtime(const std::shared_ptr<Request>& request);
  void askHighPriority(const std::shared_ptr<Request>& request);
  void finish(const std::shared_ptr<Request>& request, ThreadScheduling result);
  void fallBack(const std::shared_ptr<Request>& request);
  void call(const QString& interface, const QString& method, const QVariantList& arguments,
            std::function<void(const QDBusMessage& reply)> then);

  QDBusConnection bus_;
};

}  // namespace tavrin
