#include "app/ReceiverGraph.h"

#include "app/BluezTransport.h"
#include "app/ScreenLayoutFollower.h"
#include "platform/portal/PortalBackend.h"
#include "platform/rtkit/RealtimeKitScheduler.h"
#include "platform/uinput/EvdevKeyMonitor.h"
#include "platform/uinput/PointerServiceClient.h"
#include "platform/uinput/ServiceKeyMonitor.h"
#include "platform/uinput/UinputBackend.h"
#include "platform/x11/X11Backend.h"
#include "platform/x11/X11KeyMonitor.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace tavrin {

namespace {

// No backend serves this session: nothing is posted, and the user reads why.
class NoPointerPlatform final : public PointerPlatform {
 public:
  std::optional<Point> cursorLocation() override { return std::nullopt; }
  bool postMouseEvent(MouseEventType, Point, MouseButton) override { return false; }
  bool postScroll(std::int32_t) override { return false; }
  Rect mainDisplayBounds() override { return {}; }
  std::expected<std::vector<Rect>, DisplayListError> activeDisplays(std::size_t) override {
    return std::unexpected(DisplayListError{});
  }
};

class NoBackendTrust final : public InputTrust {
 public:
  explicit NoBackendTrust(QString reason) : reason_(std::move(reason).toStdString()) {}
  Check check() override { return {false, reason_}; }

 private:
  std::string reason_;
};

// Escape from the X server where it is the session's own; on Wayland an X
// client sees only XWayland's keys, so the keyboards' evdev nodes, where
// this user may read them, else the pointer service, which reads them for
// the user at the seat (whichever backend moves the pointer).
std::unique_ptr<GlobalKeyMonitor> keyMonitor(const PointerBackendChoice& choice) {
  if (!choice.waylandSession && !qEnvironmentVariableIsEmpty("DISPLAY")) {
    return std::make_unique<X11KeyMonitor>();
  }
  if (!EvdevKeyMonitor::canReadAKeyboard() && PointerServiceClient::available()) {
    return std::make_unique<ServiceKeyMonitor>();
  }
  return std::make_unique<EvdevKeyMonitor>();
}

PointerBundle pointerBundle(const PointerBackendChoice& choice, PortalRemoteDesktopSession* portal,
                            const std::shared_ptr<UinputDisplayLayout>& uinputDisplays) {
  switch (choice.backend) {
    case PointerBackend::x11:
      return makeX11Backend(keyMonitor(choice));
    case PointerBackend::uinput:
      return makeUinputBackend(uinputDisplays, keyMonitor(choice));
    case PointerBackend::portal:
      return makePortalBackend(*portal, keyMonitor(choice), [uinputDisplays] { return uinputDisplays->current(); });
    case PointerBackend::none:
      break;
  }
  return {[] { return std::make_unique<NoPointerPlatform>(); }, std::make_unique<NoBackendTrust>(choice.reason),
          keyMonitor(choice)};
}

}  // namespace

ReceiverGraph::ReceiverGraph(UserDefaults& defaults, PointerBackendChoice backend, Consent consent, QObject* parent)
    : QObject(parent),
      backend_(std::move(backend)),
      storeKind_(chooseCredentialStore()),
      portalTokens_(PortalRestoreTokenStore::inDefaultPlace()) {
  // A grant an older version left in the settings file, whichever backend
  // runs now.
  portalTokens_.migrate(defaults);
  if (backend_.backend == PointerBackend::portal) {
    portalSession_ = std::make_unique<PortalRemoteDesktopSession>(QDBusConnection::sessionBus(), &portalTokens_);
  }
  // The monitors: the range of uinput's absolute device, and where the
  // primary lies in a portal's stream of the whole desktop.
  if (backend_.backend == PointerBackend::uinput || backend_.backend == PointerBackend::portal) {
    screens_ = new ScreenLayoutFollower(this);
  }
  auto parts = pointerBundle(backend_, portalSession_.get(), screens_ ? screens_->layout() : nullptr);
  keyMonitor_ = std::move(parts.keys);
  emergencyStop_ = std::make_unique<EmergencyStopMonitor>(*keyMonitor_);
  auto poster = std::make_unique<CoreGraphicsMouseEventPoster>(std::move(parts.makePlatform));
  scheduler_ = std::make_unique<RealtimeKitScheduler>(QDBusConnection::systemBus());
  scheduler_->raise(poster->threadId(), [this](const ThreadScheduling& granted) {
    scheduling_ = granted;
    emit posterSchedulingSettled();
  });
  poster_ = poster.get();
  permission_ = std::make_unique<AccessibilityPermission>(std::move(parts.trust));
  // Commands are checked and posted on the thread that serves them, raised
  // as the poster's is; start-up waits for neither.
  BluezPeripheralManager::Options bluetooth;
  bluetooth.commandThreadRunning = [this](qint64 threadId) {
    scheduler_->raise(static_cast<pid_t>(threadId), [this](const ThreadScheduling& granted) {
      commandScheduling_ = granted;
      emit commandSchedulingSettled();
    });
  };
  receiver_ = std::make_unique<MouseReceiver>(std::move(poster), *permission_, makeCredentialStore(storeKind_), defaults,
                                              [bluetooth](MouseReceiver& hub) {
                                                // Without bluetoothd this says "Bluetooth unavailable or off"
                                                // and takes Bluetooth up once bluetoothd appears.
                                                return makeBluezTransport(hub, QDBusConnection::systemBus(), bluetooth);
                                              });
  if (portalSession_ && consent == Consent::askNow) {
    // The desktop asks the user now (at every start where the portal
    // cannot keep a grant), or restores the grant it keeps.
    portalSession_->start();
  }
  connect(receiver_.get(), &MouseReceiver::armedChanged, this, [this] {
    // Control armed again: the next Escape may stop it again.
    if (receiver_->armed()) {
      emergencyStop_->didStop = false;
    }
  });
}

void ReceiverGraph::installEmergencyStop() {
  connect(keyMonitor_.get(), &GlobalKeyMonitor::listeningChanged, receiver_.get(),
          &MouseReceiver::setEmergencyStopReady, Qt::UniqueConnection);
  connect(keyMonitor_.get(), &GlobalKeyMonitor::heldKeyboardsChanged, receiver_.get(),
          &MouseReceiver::setHeldKeyboards, Qt::UniqueConnection);
  connect(keyMonitor_.get(), &GlobalKeyMonitor::sourceRefused, receiver_.get(), &MouseReceiver::setEscapeUnavailable,
          Qt::UniqueConnection);
  emergencyStop_->start([this] { emergencyStop(); });
  if (!emergencyStop_->isMonitoring()) {
    receiver_->setEscapeStop(MouseReceiver::EscapeStop::unavailable);
    return;
  }
  // The held keyboards first, so that a wait for them names them.
  receiver_->setHeldKeyboards(keyMonitor_->heldKeyboards());
  receiver_->setEmergencyStopReady(keyMonitor_->isListening());
}

void ReceiverGraph::emergencyStop() {
  receiver_->setArmed(false, controlNow());
  emit stopped();
}

}  // namespace tavrin
