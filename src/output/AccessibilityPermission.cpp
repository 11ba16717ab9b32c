#include "output/AccessibilityPermission.h"

#include <cmath>

namespace tavrin {

AccessibilityPermission::AccessibilityPermission(std::unique_ptr<InputTrust> trust, QObject* parent)
    : QObject(parent), trust_(std::move(trust)) {
  const auto first = trust_->check();
  isGranted_ = first.granted;
  denialReason_ = QString::fromStdString(first.reason);
  // The timer is a member: it stops when this object goes.
  connect(&timer_, &QTimer::timeout, this, &AccessibilityPermission::refresh);
}

void AccessibilityPermission::startMonitoring(double intervalSeconds) {
  timer_.stop();
  timer_.start(static_cast<int>(std::lround(intervalSeconds * 1000)));
}

void AccessibilityPermission::request() {
  trust_->request();
  refresh();
}

void AccessibilityPermission::refresh() {
  const auto latest = trust_->check();
  const auto reason = QString::fromStdString(latest.reason);
  if (reason != denialReason_) {
    denialReason_ = reason;
    emit denialReasonChanged();
  }
  if (latest.granted == isGranted_) {
    return;
  }
  isGranted_ = latest.granted;
  emit isGrantedChanged();
}

}  // namespace tavrin
