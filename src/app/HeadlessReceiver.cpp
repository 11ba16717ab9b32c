#include "app/HeadlessReceiver.h"

#include "ui/StatusText.h"

#include <QCoreApplication>

#include <unistd.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tavrin {

HeadlessReceiver::HeadlessReceiver(UserDefaults& defaults, PointerBackendChoice backend, QObject* parent)
    : QObject(parent), graph_(defaults, std::move(backend)) {
  MouseReceiver* receiver = &graph_.receiver();
  // The hub announces every assignment, once per command batch while the
  // watch controls; a line (a blocking write to a terminal or pipe) goes
  // out only when the text changed.
  connect(receiver, &MouseReceiver::statusChanged, this, [this, receiver] {
    const QString text = statusText(receiver->status(), StatusWording::headless);
    if (text != announcedStatus_) {
      announcedStatus_ = text;
      announce("status: " + announcedStatus_);
    }
  });
  connect(receiver, &MouseReceiver::escapeStopChanged, this, [this, receiver] {
    const QString text =
        escapeStopText(receiver->escapeUnavailable(), receiver->heldWhileOthersListen(), StatusWording::headless);
    if (text != announcedEscape_) {
      announcedEscape_ = text;
      if (!text.isEmpty()) announce("escape: " + text);
    }
  });
  // The user hears of real changes of control, a lapse after silence
  // included (the status text stays as it was).
  connect(receiver, &MouseReceiver::armedChanged, this, [this, receiver] {
    if (receiver->armed() != announcedArmed_) {
      announcedArmed_ = receiver->armed();
      announce(announcedArmed_ ? QStringLiteral("control: armed") : QStringLiteral("control: disarmed"));
    }
  });
  // After the hub's own aboutToQuit handler has shut the poster down.
  connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, [this] {
    for (const auto& line : graph_.poster().diagnostics().reportLines()) {
      announce(QString::fromStdString(line));
    }
  });
  connect(receiver, &MouseReceiver::pairingCodeChanged, this, [this, receiver] {
    if (!receiver->pairingCode().isNull()) {
      announce("pairing code: " + receiver->pairingCode());
    }
  });
  // A new reason is news too: the desktop refusing after it asked, say.
  AccessibilityPermission* permission = &graph_.permission();
  connect(permission, &AccessibilityPermission::isGrantedChanged, this, &HeadlessReceiver::announceInput);
  connect(permission, &AccessibilityPermission::denialReasonChanged, this, &HeadlessReceiver::announceInput);
  connect(&graph_, &ReceiverGraph::stopped, this, [this] { announce(QStringLiteral("stopped: control disarmed")); });
}

void HeadlessReceiver::start() {
  announce(QString::fromStdString(credentialStoreReportLine(graph_.storeKind())));
  // rtkit answers (or its bound passes) after the receiver is up.
  const auto announceScheduling = [this] {
    announce(QString::fromStdString(graph_.posterScheduling()->reportLine()));
  };
  if (graph_.posterScheduling()) {
    announceScheduling();
  } else {
    connect(&graph_, &ReceiverGraph::posterSchedulingSettled, this, announceScheduling);
  }
  announce(QString::fromStdString(graph_.pointerBackend().reportLine()));
  // Allowed or not, from the start: where nothing has to grant it (XTEST,
  // a writable /dev/uinput) no later line would say so.
  announceInput();
  graph_.receiver().start();
  graph_.installEmergencyStop();

  input_ = std::make_unique<QSocketNotifier>(STDIN_FILENO, QSocketNotifier::Read);
  connect(input_.get(), &QSocketNotifier::activated, this, &HeadlessReceiver::readCommand);
}

void HeadlessReceiver::announceInput() {
  const AccessibilityPermission& permission = graph_.permission();
  const QString line = permission.isGranted() ? QStringLiteral("input: allowed")
                                              : "input: not allowed (" + permission.denialReason() + ")";
  if (line != announcedInput_) {
    announcedInput_ = line;
    announce(line);
  }
}

void HeadlessReceiver::announce(const QString& line) {
  out_ << line << Qt::endl;
}

void HeadlessReceiver::readCommand() {
  char buffer[256];
  const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer - 1);
  if (got <= 0) {
    // Standard input closed (a service has none): keep running, signals
    // still stop us.
    input_->setEnabled(false);
    announce(QStringLiteral("commands: standard input closed; running until SIGTERM or Ctrl-C"));
    return;
  }
  buffer[got] = '\0';
  for (const QString& line : QString::fromLocal8Bit(buffer).split('\n', Qt::SkipEmptyParts)) {
    runCommand(line.trimmed());
  }
}

void HeadlessReceiver::runCommand(const QString& command) {
  if (command == QLatin1String("pair")) {
    graph_.receiver().startPairing();
  } else if (command == QLatin1String("reset")) {
    graph_.receiver().resetPairing();
  } else if (command == QLatin1String("stop")) {
    graph_.emergencyStop();
  } else if (command == QLatin1String("quit")) {
    QCoreApplication::quit();
  } else if (!command.isEmpty()) {
    announce("unknown command: " + command + " (try pair, reset, stop or quit)");
  }
}

}  // namespace tavrin
