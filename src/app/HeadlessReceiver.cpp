#include "app/HeadlessReceiver.h"

#include "platform/bluez/BluezTransport.h"
#include "platform/rtkit/RealtimeKitScheduler.h"
#include "platform/x11/X11InputTrust.h"
#include "platform/x11/X11PointerPlatform.h"

#include <QCoreApplication>

#include <unistd.h>

namespace tavrin {

HeadlessReceiver::HeadlessReceiver(UserDefaults& defaults, QObject* parent)
    : QObject(parent), defaults_(defaults), storeKind_(chooseCredentialStore()) {
  auto poster = std::make_unique<CoreGraphicsMouseEventPoster>([] { return std::make_unique<X11PointerPlatform>(); });
  scheduling_ = RealtimeKitScheduler(QDBusConnection::systemBus()).raise(poster->threadId());
  poster_ = poster.get();
  permission_ = std::make_unique<AccessibilityPermission>(std::make_unique<X11InputTrust>());
  pairingController_ = std::make_unique<MacPairingController>(makeCredentialStore(storeKind_), defaults_);
  receiver_ = std::make_unique<MouseReceiver>(std::move(poster), *permission_, makeCredentialStore(storeKind_),
                                              *pairingController_, defaults_,
                                              [](MouseReceiver& hub) {
                                                // Without bluetoothd this says "Bluetooth unavailable or off"
                                                // and takes Bluetooth up once bluetoothd appears.
                                                return makeBluezTransport(hub, QDBusConnection::systemBus());
                                              });

  // The hub announces every assignment, once per command batch while the
  // watch controls; a line (a blocking write to a terminal or pipe) goes
  // out only when the text changed.
  connect(receiver_.get(), &MouseReceiver::statusChanged, this, [this] {
    if (receiver_->status() != announcedStatus_) {
      announcedStatus_ = receiver_->status();
      announce("status: " + announcedStatus_);
    }
  });
  connect(receiver_.get(), &MouseReceiver::pairingCodeChanged, this, [this] {
    if (!receiver_->pairingCode().isNull()) {
      announce("pairing code: " + receiver_->pairingCode());
    }
  });
  connect(receiver_.get(), &MouseReceiver::armedChanged, this, [this] {
    // Control armed again: the next Escape may stop it again.
    if (receiver_->armed()) {
      emergencyStop_.didStop = false;
    }
    // The hub announces every assignment; the user hears of real changes,
    // a lapse after silence included (the status text stays as it was).
    if (receiver_->armed() != announcedArmed_) {
      announcedArmed_ = receiver_->armed();
      announce(announcedArmed_ ? QStringLiteral("control: armed") : QStringLiteral("control: disarmed"));
    }
  });
  // After the hub's own aboutToQuit handler has shut the poster down.
  connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, [this] {
    for (const auto& line : poster_->diagnostics().reportLines()) {
      announce(QString::fromStdString(line));
    }
  });
  connect(permission_.get(), &AccessibilityPermission::isGrantedChanged, this, [this] {
    announce(permission_->isGranted() ? QStringLiteral("input: allowed")
                                      : "input: not allowed (" + permission_->denialReason() + ")");
  });
}

void HeadlessReceiver::start() {
  announce(QString::fromStdString(credentialStoreReportLine(storeKind_)));
  announce(QString::fromStdString(scheduling_.reportLine()));
  if (!permission_->isGranted()) {
    announce("input: not allowed (" + permission_->denialReason() + ")");
  }
  receiver_->start();
  connect(&keyMonitor_, &X11KeyMonitor::listeningChanged, receiver_.get(), &MouseReceiver::setEmergencyStopReady);
  emergencyStop_.start([this] { emergencyStop(); });
  receiver_->setEmergencyStopReady(keyMonitor_.isListening());

  input_ = std::make_unique<QSocketNotifier>(STDIN_FILENO, QSocketNotifier::Read);
  connect(input_.get(), &QSocketNotifier::activated, this, &HeadlessReceiver::readCommand);
}

void HeadlessReceiver::announce(const QString& line) {
  out_ << line << Qt::endl;
}

void HeadlessReceiver::readCommand() {
  char buffer[256];
  const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer - 1);
  if (got <= 0) {
    // Standard input closed: keep running, signals still stop us.
    input_->setEnabled(false);
    return;
  }
  buffer[got] = '\0';
  for (const QString& line : QString::fromLocal8Bit(buffer).split('\n', Qt::SkipEmptyParts)) {
    runCommand(line.trimmed());
  }
}

void HeadlessReceiver::runCommand(const QString& command) {
  if (command == QLatin1String("pair")) {
    receiver_->startPairing();
  } else if (command == QLatin1String("reset")) {
    receiver_->resetPairing();
  } else if (command == QLatin1String("stop")) {
    emergencyStop();
  } else if (command == QLatin1String("quit")) {
    QCoreApplication::quit();
  } else if (!command.isEmpty()) {
    announce("unknown command: " + command + " (try pair, reset, stop or quit)");
  }
}

void HeadlessReceiver::emergencyStop() {
  receiver_->setArmed(false, std::chrono::steady_clock::now());
  announce(QStringLiteral("stopped: control disarmed"));
}

}  // namespace tavrin
