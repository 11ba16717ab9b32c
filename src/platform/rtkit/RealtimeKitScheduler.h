#pragma once

#include "output/ThreadScheduling.h"

#include <QDBusConnection>

#include <sys/types.h>

namespace tavrin {

// Raises one thread of this process above the desktop's ordinary threads,
// the way unprivileged Linux desktop programs do: real-time round-robin
// from RealtimeKit (org.freedesktop.RealtimeKit1 on the system bus, which
// asks polkit), within its limits: RLIMIT_RTTIME set first, so a runaway
// real-time thread is stopped by the kernel, and a modest priority. If
// rtkit is absent or refuses: a raised nice level, from rtkit or, where
// this process may, by itself; else the thread stays as it was.
class RealtimeKitScheduler {
 public:
  static constexpr int wantedPriority = 5;  // rtkit's default ceiling is 20
  static constexpr int wantedNice = -10;
  static constexpr int callTimeoutMs = 1000;

  explicit RealtimeKitScheduler(QDBusConnection systemBus);

  // Blocks for at most a few round trips to rtkit (bounded by the timeout).
  ThreadScheduling raise(pid_t threadId);

 private:
  struct Limits {
    int maxPriority = 0;
    int minNice = 0;
    long long rtTimeUSecMax = 0;
  };
  bool readLimits(Limits& limits, QString& error);
  bool call(const QString& method, const QVariantList& arguments, QString& error);

  QDBusConnection bus_;
};

}  // namespace tavrin
