#include "app/ReceiverGraph.h"

#include "platform/bluez/BluezTransport.h"
#include "platform/rtkit/RealtimeKitScheduler.h"
#include "platform/x11/X11InputTrust.h"
#include "platform/x11/X11PointerPlatform.h"

#include <chrono>

namespace tavrin {

ReceiverGraph::ReceiverGraph(UserDefaults& defaults, QObject* parent)
    : QObject(parent), storeKind_(chooseCredentialStore()) {
  auto poster = std::make_unique<CoreGraphicsMouseEventPoster>([] { return std::make_unique<X11PointerPlatform>(); });
  scheduling_ = RealtimeKitScheduler(QDBusConnection::systemBus()).raise(poster->threadId());
  poster_ = poster.get();
  permission_ = std::make_unique<AccessibilityPermission>(std::make_unique<X11InputTrust>());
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
      emergencyStop_.didStop = false;
    }
  });
}

void ReceiverGraph::installEmergencyStop() {
  connect(&keyMonitor_, &X11KeyMonitor::listeningChanged, receiver_.get(), &MouseReceiver::setEmergencyStopReady,
          Qt::UniqueConnection);
  emergencyStop_.start([this] { emergencyStop(); });
  receiver_->setEmergencyStopReady(keyMonitor_.isListening());
}

void ReceiverGraph::emergencyStop() {
  receiver_->setArmed(false, controlNow());
  emit stopped();
}

}  // namespace tavrin
