#include "output/EmergencyStopMonitor.h"

#include <utility>

namespace tavrin {

EmergencyStopMonitor::EmergencyStopMonitor(GlobalKeyMonitor& platform) : platform_(platform) {}

// The new monitor is added before the old one goes: with none in between the
// key source would close and stop listening, which ends control.
void EmergencyStopMonitor::start(std::function<void()> stop) {
  const auto previous = token_;
  didStop = false;
  std::weak_ptr<EmergencyStopMonitor*> weakSelf = self_;
  token_ = platform_.addMonitor([weakSelf, stop = std::move(stop)](GlobalKeyMonitor::Key key) {
    const auto self = weakSelf.lock();
    if (!self || key != GlobalKeyMonitor::Key::escape || (*self)->didStop) {
      return;
    }
    (*self)->didStop = true;
    stop();
  });
  if (previous) {
    platform_.removeMonitor(*previous);
  }
}

void EmergencyStopMonitor::stopMonitoring() {
  if (token_) {
    platform_.removeMonitor(*token_);
  }
  token_.reset();
  didStop = false;
}

}  // namespace tavrin
