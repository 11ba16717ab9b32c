#pragma once

#include "output/InputTrust.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <memory>

namespace tavrin {

// On Linux: no accessibility grant; asks the backend's InputTrust (XTEST, portal grant, /dev/uinput).
// Whether this process may inject input, polled; isGrantedChanged fires
// only on a change.
// Main thread only.
class AccessibilityPermission : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool isGranted READ isGranted NOTIFY isGrantedChanged)
  Q_PROPERTY(QString denialReason READ denialReason NOTIFY denialReasonChanged)

 public:
  explicit AccessibilityPermission(std::unique_ptr<InputTrust> trust, QObject* parent = nullptr);

  bool isGranted() const { return isGranted_; }
  QString denialReason() const { return denialReason_; }

  // Checks every `intervalSeconds` from now on; asked again for the same
  // pace, it keeps the running timer (a caller may ask at every change).
  void startMonitoring(double intervalSeconds);
  double monitoringInterval() const { return timer_.isActive() ? timer_.interval() / 1000.0 : 0; }

  // Lets the trust prompt where it can (the desktop portal asks the user
  // again), then checks again now. Nothing on X11 can grant trust, so there
  // the reason it is missing becomes available to show.
  void request();

 signals:
  void isGrantedChanged();
  void denialReasonChanged();

 private:
  void refresh();

  std::unique_ptr<InputTrust> trust_;
  bool isGranted_ = false;
  QString denialReason_;
  QTimer timer_;
};

}  // namespace tavrin
