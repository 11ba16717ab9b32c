#pragma once

#include "output/AccessibilityPermission.h"
#include "output/CoreGraphicsMouseEventPoster.h"
#include "output/EmergencyStopMonitor.h"
#include "output/ThreadScheduling.h"
#include "platform/secret/CredentialStoreChoice.h"
#include "platform/x11/X11KeyMonitor.h"
#include "pairing/MacPairingController.h"
#include "receiver/MouseReceiver.h"
#include "settings/UserDefaults.h"

#include <QObject>
#include <QSocketNotifier>
#include <QTextStream>

#include <memory>

namespace tavrin {

// The whole receiver without windows: the object graph of the desktop
// application, with status lines on standard output and simple commands
// (pair, reset, stop, quit) on standard input.
class HeadlessReceiver : public QObject {
  Q_OBJECT

 public:
  explicit HeadlessReceiver(UserDefaults& defaults, QObject* parent = nullptr);

  void start();

 private:
  void announce(const QString& line);
  void readCommand();
  void runCommand(const QString& command);
  void emergencyStop();

  UserDefaults& defaults_;
  CredentialStoreKind storeKind_;
  ThreadScheduling scheduling_;
  CoreGraphicsMouseEventPoster* poster_ = nullptr;  // owned by the hub
  std::unique_ptr<AccessibilityPermission> permission_;
  std::unique_ptr<MacPairingController> pairingController_;
  std::unique_ptr<MouseReceiver> receiver_;
  X11KeyMonitor keyMonitor_;
  EmergencyStopMonitor emergencyStop_{keyMonitor_};
  bool announcedArmed_ = false;
  QString announcedStatus_;
  QTextStream out_{stdout};
  std::unique_ptr<QSocketNotifier> input_;
};

}  // namespace tavrin
