#include "output/AccessibilityPermission.h"

#include <cmath>
#include <functional>
#include <utility>

namespace tavrin {

AccessibilityPermission::AccessibilityPermission(std::unique_ptr<InputTrust> trust, QObject* parent)
    : QObject(parent), trust_(std::move(trust)) {
  const auto first = trust_->check();
  isGranted_ = first.granted;
  denialReason_ = QString::fromStdString(first.reason);
  // The timer is a member: it stops when this object goes.
  connect(&timer_, &QTimer::timeout, this, &AccessibilityPermission::refresh);
  // The trust is ours too: it cannot call back after we are gone.
  trust_->setChangeHandler([this] { refresh(); });
}

void AccessibilityPermission::startMonitoring(double intervalSeconds) {
  const auto interval = static_cast<int>(std::lround(intervalSeconds * 1000));
  if (timer_.isActive() && timer_.interval() == interval) {
    return;
  }
  timer_.start(interval);
}

void AccessibilityPermission::request() {
  trust_->request();
  refresh();
}

void AccessibilityPermission::refresh() {
  const auto latest = trust_->check();
  const auto reason = QString::fromStdString(latest.reason);
  // Both change before either is told: a listener reading both in between
  // would see "not granted" with the empty reason of a grant.
  const bool reasonChanged = reason != denialReason_;
  const bool grantChanged = latest.granted != isGranted_;
  denialReason_ = reason;
  isGranted_ = latest.granted;
  if (reasonChanged) emit denialReasonChanged();
  if (grantChanged) emit isGrantedChanged();
}

}  // namespace tavrin
