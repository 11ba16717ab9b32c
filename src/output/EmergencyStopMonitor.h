#pragma once

#include "output/GlobalKeyMonitor.h"

#include <functional>
#include <memory>
#include <optional>

namespace tavrin {

// Escape pressed anywhere stops remote control, once: further presses do
// nothing until the monitor is re-armed (`didStop` cleared).
class EmergencyStopMonitor {
 public:
  explicit EmergencyStopMonitor(GlobalKeyMonitor& platform);

  // Replaces any monitor installed before.
  void start(std::function<void()> stop);
  void stopMonitoring();

  // Cleared from outside too, when control is armed again.
  bool didStop = false;

  bool isMonitoring() const { return token_.has_value(); }

 private:
  GlobalKeyMonitor& platform_;
  std::optional<GlobalKeyMonitor::Token> token_;
  // Handlers hold this weakly: a handler that outlives the monitor does nothing.
  std::shared_ptr<EmergencyStopMonitor*> self_ = std::make_shared<EmergencyStopMonitor*>(this);
};

}  // namespace tavrin
