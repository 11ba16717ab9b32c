/*
 * Tries to raise one thread in steps, each started by the reply to the one before. It reads three
 * limits from rtkit, asks for real-time scheduling, then for a raised nice level, and last calls
 * setpriority itself. The steps end in finish(), which hands the outcome to the caller. A shared
 * Request carries the limits and the latest refusal along, so the scheduler keeps no state per
 * thread and several raises can overlap.
 */
#include "platform/rtkit/RealtimeKitScheduler.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

namespace tavrin {

namespace {

const QString service = QStringLiteral("org.freedesktop.RealtimeKit1");
const QString path = QStringLiteral("/org/freedesktop/RealtimeKit1");

// A kernel-enforced bound on CPU time between blocking calls of a
// real-time thread; rtkit refuses threads of a process without one.
bool limitRealtimeCpu(long long rtTimeUSecMax) {
  rlimit limit{};
  if (::getrlimit(RLIMIT_RTTIME, &limit) != 0) {
    return false;
  }
  const auto wanted = static_cast<rlim_t>(rtTimeUSecMax);
  // A hard limit already at or below the bound is kept: with 100000 in place and 200000 wanted,
  // nothing changes. The soft limit cannot exceed the hard one, so it is within the bound too.
  if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max <= wanted) {
    return true;  // already within rtkit's bound
  }
  limit.rlim_cur = wanted;
  // Lowering the hard limit affects the whole process, and an unprivileged process cannot raise it
  // again.
  limit.rlim_max = wanted;
  return ::setrlimit(RLIMIT_RTTIME, &limit) == 0;
}

QString errorOf(const QDBusMessage& reply) {
  return reply.errorName() + ": " + reply.errorMessage();
}

}  // namespace

// State of one raise(), kept alive by the reply handlers that capture it.
struct RealtimeKitScheduler::Request {
  pid_t threadId = 0;
  Done done;
  // rtkit's limits, read with three calls at once.
  std::array<QVariant, 3> limits;
  // Counts failed replies as well as good ones, so the third reply moves the request on either
  // way.
  int limitsAnswered = 0;
  // Why rtkit did not grant real time; it ends up in the text of a lesser result.
  QString rtkitError;
  bool finished = false;
};

RealtimeKitScheduler::RealtimeKitScheduler(QDBusConnection systemBus, QObject* parent)
    : QObject(parent), bus_(std::move(systemBus)) {}

RealtimeKitScheduler::~RealtimeKitScheduler() = default;

void RealtimeKitScheduler::call(const QString& interface, const QString& method, const QVariantList& arguments,
                                std::function<void(const QDBusMessage& reply)> then) {
  auto message = QDBusMessage::createMethodCall(service, path, interface, method);
  message.setArguments(arguments);
  // A watcher owned by this object: gone with it, so is the answer.
  auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(message, callTimeoutMs), this);
  // With this object as context, the handler cannot run after its destruction. The watcher is
  // deleted later because it is still emitting its signal here.
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [watcher, then = std::move(then)] {
    watcher->deleteLater();
    then(watcher->reply());
  });
}

void RealtimeKitScheduler::raise(pid_t threadId, Done done) {
  auto request = std::make_shared<Request>();
  request->threadId = threadId;
  request->done = std::move(done);
  if (!bus_.isConnected()) {
    request->rtkitError = QStringLiteral("no system bus");
    // Still through the event loop, as every other answer.
    QMetaObject::invokeMethod(this, [this, request] { fallBack(request); }, Qt::QueuedConnection);
    return;
  }
  readLimits(request);
}

void RealtimeKitScheduler::readLimits(const std::shared_ptr<Request>& request) {
  // The order fixes the indexes into Request::limits: 0 is the priority, 1 the nice level, 2 the
  // CPU time. The calls run side by side, so together they cost one timeout; with the two possible
  // requests after them, the worst case is 3 x 500 ms.
  static const std::array<const char*, 3> names{"MaxRealtimePriority", "MinNiceLevel", "RTTimeUSecMax"};
  for (std::size_t i = 0; i < names.size(); ++i) {
    call(QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"), {service, QString::fromLatin1(names[i])}, [this, request, i](const QDBusMessage& reply) {
      if (reply.type() == QDBusMessage::ErrorMessage || reply.arguments().isEmpty()) {
        // Only the first error is kept; later ones often repeat the same cause.
        if (request->rtkitError.isEmpty()) {
          request->rtkitError = errorOf(reply);
        }
      } else {
        request->limits[i] = reply.arguments().first().value<QDBusVariant>().variant();
      }
      if (++request->limitsAnswered < static_cast<int>(names.size())) {
        return;
      }
      // One unread limit is enough to skip both rtkit requests, since their arguments are derived
      // from the limits.
      if (!request->rtkitError.isEmpty()) {
        fallBack(request);
        return;
      }
      askRealtime(request);
    });
  }
}

void RealtimeKitScheduler::askRealtime(const std::shared_ptr<Request>& request) {
  // The smaller value wins: a limit of 20 gives 5, a limit of 3 gives 3.
  const int priority = std::min(wantedPriority, request->limits[0].toInt());
  if (priority < 1) {
    request->rtkitError = QStringLiteral("rtkit allows no real-time priority");
    askHighPriority(request);
    return;
  }
  // This has to come before the request, as rtkit checks the process's limit when asked.
  if (!limitRealtimeCpu(request->limits[2].toLongLong())) {
    request->rtkitError = QStringLiteral("RLIMIT_RTTIME not set: ") + QString::fromLocal8Bit(std::strerror(errno));
    askHighPriority(request);
    return;
  }
  // D-Bus matches argument types exactly: the thread id goes as an unsigned 64-bit value, the
  // priority as unsigned 32-bit and the nice level below as signed 32-bit.
  const auto tid = static_cast<qulonglong>(request->threadId);
  call(service, QStringLiteral("MakeThreadRealtime"), {tid, QVariant::fromValue(quint32(priority))},
       [this, request, priority](const QDBusMessage& reply) {
         if (reply.type() != QDBusMessage::ErrorMessage) {
           finish(request, {ThreadScheduling::Kind::realtime, priority, "rtkit"});
           return;
         }
         request->rtkitError = errorOf(reply);
         askHighPriority(request);
       });
}

void RealtimeKitScheduler::askHighPriority(const std::shared_ptr<Request>& request) {
  // Lower nice means more CPU, so the larger value is the weaker raise: a limit of -15 gives -10,
  // a limit of -5 gives -5. At 0 or above there is nothing to gain from asking.
  const int nice = std::max(wantedNice, request->limits[1].toInt());
  if (nice >= 0) {
    fallBack(request);
    return;
  }
  const auto tid = static_cast<qulonglong>(request->threadId);
  call(service, QStringLiteral("MakeThreadHighPriority"), {tid, QVariant::fromValue(qint32(nice))},
       [this, request, nice](const QDBusMessage& reply) {
         if (reply.type() != QDBusMessage::ErrorMessage) {
           finish(request,
                  {ThreadScheduling::Kind::raisedNice, nice, "rtkit; real-time refused: " + request->rtkitError.toStdString()});
           return;
         }
         fallBack(request);
       });
}

// Last step, using no limit from rtkit, so it also serves when there is no bus or the limits could
// not be read.
void RealtimeKitScheduler::fallBack(const std::shared_ptr<Request>& request) {
  // On Linux a thread id names one thread here.
  if (::setpriority(PRIO_PROCESS, static_cast<id_t>(request->threadId), wantedNice) == 0) {
    finish(request, {ThreadScheduling::Kind::raisedNice, wantedNice, "own; rtkit: " + request->rtkitError.toStdString()});
    return;
  }
  finish(request, {ThreadScheduling::Kind::normal, 0,
                   "rtkit: " + request->rtkitError.toStdString() + "; nice: " + std::strerror(errno)});
}

void RealtimeKitScheduler::finish(const std::shared_ptr<Request>& request, ThreadScheduling result) {
  if (request->finished) {
    return;
  }
  request->finished = true;
  request->done(result);
}

}  // namespace tavrin
