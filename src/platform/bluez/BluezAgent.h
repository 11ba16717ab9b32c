#pragma once

#include "platform/bluez/BluezBondingWindow.h"
#include "platform/bluez/BluezDevice.h"

#include <QDBusMessage>

#include <functional>
#include <optional>
#include <utility>

namespace tavrin {

// Our own org.bluez.Agent1, registered with "NoInputNoOutput". bluetoothd
// makes a registered agent the default one only when no other agent is
// registered (and promotes it when the others leave), so a desktop's own
// agent keeps its prompts and this one answers only on a system without
// any. It accepts Just Works bonding of an LE device of our adapter that
// the bonding window admits and refuses everything else: our pairing
// exchange authenticates the watch, the bond only encrypts the link.
class BluezAgent {
 public:
  using DeviceLookup = std::function<std::optional<BluezDevice>(const QString& path)>;

  BluezAgent(QString adapterPath, DeviceLookup lookup, BluezBondingWindow& window)
      : adapterPath_(std::move(adapterPath)), lookup_(std::move(lookup)), window_(window) {}

  struct Outcome {
    QDBusMessage reply;
    bool bondAccepted = false;  // a device bonds through us
    bool bondRefused = false;   // a device asked to bond and was refused
  };
  Outcome handle(const QDBusMessage& call) const;

 private:
  bool acceptsBonding(const QDBusMessage& call) const;

  QString adapterPath_;
  DeviceLookup lookup_;
  BluezBondingWindow& window_;
};

}  // namespace tavrin
