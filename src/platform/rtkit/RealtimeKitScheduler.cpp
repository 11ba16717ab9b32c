#include "platform/rtkit/RealtimeKitScheduler.h"

#include <QDBusMessage>
#include <QDBusVariant>

#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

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
  if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max <= wanted) {
    return true;  // already within rtkit's bound
  }
  limit.rlim_cur = wanted;
  limit.rlim_max = wanted;
  return ::setrlimit(RLIMIT_RTTIME, &limit) == 0;
}

}  // namespace

RealtimeKitScheduler::RealtimeKitScheduler(QDBusConnection systemBus) : bus_(std::move(systemBus)) {}

bool RealtimeKitScheduler::call(const QString& method, const QVariantList& arguments, QString& error) {
  auto message = QDBusMessage::createMethodCall(service, path, service, method);
  message.setArguments(arguments);
  const auto reply = bus_.call(message, QDBus::Block, callTimeoutMs);
  if (reply.type() == QDBusMessage::ErrorMessage) {
    error = reply.errorName() + ": " + reply.errorMessage();
    return false;
  }
  return true;
}

bool RealtimeKitScheduler::readLimits(Limits& limits, QString& error) {
  auto get = [&](const char* name, QVariant& value) {
    auto message = QDBusMessage::createMethodCall(service, path, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                  QStringLiteral("Get"));
    message.setArguments({service, QString::fromLatin1(name)});
    const auto reply = bus_.call(message, QDBus::Block, callTimeoutMs);
    if (reply.type() == QDBusMessage::ErrorMessage || reply.arguments().isEmpty()) {
      error = reply.errorName() + ": " + reply.errorMessage();
      return false;
    }
    value = reply.arguments().first().value<QDBusVariant>().variant();
    return true;
  };
  QVariant maxPriority;
  QVariant minNice;
  QVariant rtTime;
  if (!get("MaxRealtimePriority", maxPriority) || !get("MinNiceLevel", minNice) || !get("RTTimeUSecMax", rtTime)) {
    return false;
  }
  limits.maxPriority = maxPriority.toInt();
  limits.minNice = minNice.toInt();
  limits.rtTimeUSecMax = rtTime.toLongLong();
  return true;
}

ThreadScheduling RealtimeKitScheduler::raise(pid_t threadId) {
  const auto tid = static_cast<qulonglong>(threadId);
  QString rtkitError;
  Limits limits;
  if (!bus_.isConnected()) {
    rtkitError = QStringLiteral("no system bus");
  } else if (readLimits(limits, rtkitError)) {
    const int priority = std::min(wantedPriority, limits.maxPriority);
    if (priority < 1) {
      rtkitError = QStringLiteral("rtkit allows no real-time priority");
    } else if (!limitRealtimeCpu(limits.rtTimeUSecMax)) {
      rtkitError = QStringLiteral("RLIMIT_RTTIME not set: ") + QString::fromLocal8Bit(std::strerror(errno));
    } else if (call(QStringLiteral("MakeThreadRealtime"), {tid, QVariant::fromValue(quint32(priority))},
                    rtkitError)) {
      return {ThreadScheduling::Kind::realtime, priority, "rtkit"};
    }
    const int nice = std::max(wantedNice, limits.minNice);
    QString niceError;
    if (nice < 0 && call(QStringLiteral("MakeThreadHighPriority"), {tid, QVariant::fromValue(qint32(nice))},
                         niceError)) {
      return {ThreadScheduling::Kind::raisedNice, nice, "rtkit; real-time refused: " + rtkitError.toStdString()};
    }
  }
  // On Linux a thread id names one thread here.
  if (::setpriority(PRIO_PROCESS, static_cast<id_t>(threadId), wantedNice) == 0) {
    return {ThreadScheduling::Kind::raisedNice, wantedNice, "own; rtkit: " + rtkitError.toStdString()};
  }
  return {ThreadScheduling::Kind::normal, 0,
          "rtkit: " + rtkitError.toStdString() + "; nice: " + std::strerror(errno)};
}

}  // namespace tavrin
