#pragma once

#include "output/AccessibilityPermission.h"
#include "output/EmergencyStopMonitor.h"
#include "platform/secret/CredentialStoreChoice.h"
#include "platform/x11/X11KeyMonitor.h"
#include "protocol/MacPairingController.h"
#include "receiver/MouseReceiver.h"

#include <QObject>
#include <QSettings>

#include <memory>

namespace tavrin {

// The receiver's object graph, built once: the poster on its own thread,
// the input trust, the credential stores, the pairing controller, the hub
// and the Escape stop, re-armed whenever control is armed again.
class ReceiverGraph : public QObject {
  Q_OBJECT

 public:
  explicit ReceiverGraph(QSettings& defaults, QObject* parent = nullptr);

  MouseReceiver& receiver() { return *receiver_; }
  AccessibilityPermission& permission() { return *permission_; }
  CredentialStoreKind storeKind() const { return storeKind_; }

  // Installs the Escape stop again, replacing the one before.
  void installEmergencyStop();
  void emergencyStop();

 signals:
  void stopped();

 private:
  CredentialStoreKind storeKind_;
  std::unique_ptr<AccessibilityPermission> permission_;
  std::unique_ptr<MacPairingController> pairingController_;
  std::unique_ptr<MouseReceiver> receiver_;
  X11KeyMonitor keyMonitor_;
  EmergencyStopMonitor emergencyStop_{keyMonitor_};
};

}  // namespace tavrin
