#include "pairing/PairingLockout.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <limits>

namespace tavrin {

namespace {

constexpr QLatin1String failedAttemptsKey("failedAttempts");
constexpr QLatin1String isLockedKey("isLocked");

}  // namespace

PairingLockout PairingLockout::lockedOut() {
  PairingLockout lockout;
  lockout.failedAttempts_ = maximumFailures;
  lockout.isLocked_ = true;
  return lockout;
}

void PairingLockout::reset() {
  *this = PairingLockout();
}

void PairingLockout::registerFailure() {
  // A stored count may be anything; saturate rather than wrap.
  if (failedAttempts_ < std::numeric_limits<std::int64_t>::max()) {
    ++failedAttempts_;
  }
  if (failedAttempts_ >= maximumFailures) {
    isLocked_ = true;
  }
}

QByteArray PairingLockout::toJson() const {
  QJsonObject object;
  object.insert(failedAttemptsKey, static_cast<qint64>(failedAttempts_));
  object.insert(isLockedKey, isLocked_);
  return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<PairingLockout> PairingLockout::fromJson(const QByteArray& json) {
  QJsonParseError error{};
  const QJsonDocument document = QJsonDocument::fromJson(json, &error);
  if (error.error != QJsonParseError::NoError || !document.isObject()) {
    return std::nullopt;
  }
  const QJsonObject object = document.object();
  const QJsonValue count = object.value(failedAttemptsKey);
  const QJsonValue locked = object.value(isLockedKey);
  if (!count.isDouble() || !locked.isBool()) {
    return std::nullopt;
  }
  // toInteger answers the default for a fraction or a value out of range;
  // two different defaults tell those apart from a real count.
  const qint64 value = count.toInteger(-1);
  if (value != count.toInteger(0)) {
    return std::nullopt;
  }
  PairingLockout lockout;
  lockout.failedAttempts_ = value;
  lockout.isLocked_ = locked.toBool();
  return lockout;
}

}  // namespace tavrin
