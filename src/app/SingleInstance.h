#pragma once

#include <QObject>
#include <QString>

namespace tavrin {

// One receiver per user session: the first launch owns a well-known name on
// the session bus; a later launch asks the owner to show its setup window.
// Two receivers would otherwise fight over the same Bluetooth service.
class SingleInstance : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "dev.local.ostrel.TavrinReceiver")

 public:
  static constexpr const char* serviceName = "dev.local.ostrel.TavrinReceiver";
  static constexpr const char* objectPath = "/dev/local/ostrel/TavrinReceiver";

  enum class Claim { owner, alreadyRunning, noSessionBus };
  // How long the claim waits for the bus daemon's answer.
  static constexpr int claimTimeoutMs = 1000;

  explicit SingleInstance(QObject* parent = nullptr) : QObject(parent) {}

  // Takes the name, or finds it taken.
  Claim claim();

  // From a later launch: asks the owner to show its setup window.
  static bool activateRunning();

 public slots:
  Q_SCRIPTABLE void Activate();

 signals:
  void activationRequested();
};

}  // namespace tavrin
