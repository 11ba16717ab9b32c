#pragma once

#include "app/PointerBackendChoice.h"
#include "app/ScreenLayoutFollower.h"
#include "output/AccessibilityPermission.h"
#include "output/CoreGraphicsMouseEventPoster.h"
#include "output/EmergencyStopMonitor.h"
#include "output/GlobalKeyMonitor.h"
#include "output/ThreadScheduling.h"
#include "platform/portal/PortalRemoteDesktopSession.h"
#include "platform/portal/PortalRestoreTokenStore.h"
#include "platform/rtkit/RealtimeKitScheduler.h"
#include "platform/secret/CredentialStoreChoice.h"
#include "receiver/MouseReceiver.h"
#include "settings/UserDefaults.h"

#include <QObject>

#include <memory>
#include <optional>

namespace tavrin {

// The receiver's object graph, built once: the poster on its own thread
// over the chosen pointer backend, its input trust, the credential store,
// the hub with its pairing controller and the Escape stop, re-armed whenever
// control is armed again; arming waits while the display is there but its
// key events are not, or while another program holds every keyboard.
class ReceiverGraph : public QObject {
  Q_OBJECT

 public:
  // When the desktop is asked for input access (the portal's consent
  // dialog): at once, or only once the permission is requested (the setup
  // window's input access step), so a first run explains it first.
  enum class Consent { askNow, askWhenRequested };
  ReceiverGraph(UserDefaults& defaults, PointerBackendChoice backend, Consent consent = Consent::askNow,
                QObject* parent = nullptr);

  MouseReceiver& receiver() { return *receiver_; }
  AccessibilityPermission& permission() { return *permission_; }
  CredentialStoreKind storeKind() const { return storeKind_; }
  // What the poster's thread was granted; nothing until rtkit answered or
  // its bound passed (posterSchedulingSettled), which start-up never waits for.
  const std::optional<ThreadScheduling>& posterScheduling() const { return scheduling_; }
  // The same for the thread that serves Bluetooth commands, once it runs.
  const std::optional<ThreadScheduling>& commandScheduling() const { return commandScheduling_; }
  CoreGraphicsMouseEventPoster& poster() { return *poster_; }
  const PointerBackendChoice& pointerBackend() const { return backend_; }

  // Installs the Escape stop again, replacing the one before.
  void installEmergencyStop();
  void emergencyStop();

 signals:
  void stopped();
  void posterSchedulingSettled();
  void commandSchedulingSettled();

 private:
  PointerBackendChoice backend_;
  CredentialStoreKind storeKind_;
  PortalRestoreTokenStore portalTokens_;
  // Outlives the poster's platform and the permission that read it.
  std::unique_ptr<PortalRemoteDesktopSession> portalSession_;
  ScreenLayoutFollower* screens_ = nullptr;  // with the uinput backend
  CoreGraphicsMouseEventPoster* poster_ = nullptr;
  std::unique_ptr<RealtimeKitScheduler> scheduler_;
  std::optional<ThreadScheduling> scheduling_;
  std::optional<ThreadScheduling> commandScheduling_;
  std::unique_ptr<AccessibilityPermission> permission_;
  std::unique_ptr<MouseReceiver> receiver_;
  std::unique_ptr<GlobalKeyMonitor> keyMonitor_;
  std::unique_ptr<EmergencyStopMonitor> emergencyStop_;
};

}  // namespace tavrin
