#include "app/ReceiverGraph.h"

#include "platform/bluez/BluezTransport.h"
#include "platform/rtkit/RealtimeKitScheduler.h"
#include "platform/x11/X11InputTrust.h"
#include "platform/x11/X11KeyMonitor.h"
#include "platform/x11/X11PointerPlatform.h"

#include <chrono>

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

struct PointerParts {
  CoreGraphicsMouseEventPoster::PlatformFactory makePlatform;
  std::unique_ptr<InputTrust> trust;
  std::unique_ptr<GlobalKeyMonitor> keys;
};

PointerParts pointerParts(const PointerBackendChoice& choice) {
  switch (choice.backend) {
    case PointerBackend::x11:
      return {[] { return std::make_unique<X11PointerPlatform>(); }, std::make_unique<X11InputTrust>(),
              std::make_unique<X11KeyMonitor>()};
    case PointerBackend::portal:
    case PointerBackend::uinput:
    case PointerBackend::none:
      break;
  }
  return {[] { return std::make_unique<NoPointerPlatform>(); }, std::make_unique<NoBackendTrust>(choice.reason),
          std::make_unique<X11KeyMonitor>()};
}

}  // namespace

ReceiverGraph::ReceiverGraph(UserDefaults& defaults, PointerBackendChoice backend, QObject* parent)
    : QObject(parent), backend_(std::move(backend)), storeKind_(chooseCredentialStore()) {
  auto parts = pointerParts(backend_);
  keyMonitor_ = std::move(parts.keys);
  emergencyStop_ = std::make_unique<EmergencyStopMonitor>(*keyMonitor_);
  auto poster = std::make_unique<CoreGraphicsMouseEventPoster>(std::move(parts.makePlatform));
  scheduling_ = RealtimeKitScheduler(QDBusConnection::systemBus()).raise(poster->threadId());
  poster_ = poster.get();
  permission_ = std::make_unique<AccessibilityPermission>(std::move(parts.trust));
  pairingController_ = std::make_unique<MacPairingController>(makeCredentialStore(storeKind_), defaults);
  receiver_ = std::make_unique<MouseReceiver>(std::move(poster), *permission_, makeCredentialStore(storeKind_),
                                              *pairingController_, defaults,
                                              [](MouseReceiver& hub) {
                                                // Without bluetoothd this says "Bluetooth unavailable or off"
                                                // and takes Bluetooth up once bluetoothd appears.
                                                return makeBluezTransport(hub, QDBusConnection::systemBus());
                                              });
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
  emergencyStop_->start([this] { emergencyStop(); });
  if (!emergencyStop_->isMonitoring()) {
    receiver_->setEscapeStop(MouseReceiver::EscapeStop::unavailable);
    return;
  }
  receiver_->setEmergencyStopReady(keyMonitor_->isListening());
}

void ReceiverGraph::emergencyStop() {
  receiver_->setArmed(false, controlNow());
  emit stopped();
}

}  // namespace tavrin
