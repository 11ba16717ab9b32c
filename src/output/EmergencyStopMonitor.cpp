#include "output/EmergencyStopMonitor.h"

namespace tavrin {

EmergencyStopMonitor::EmergencyStopMonitor(GlobalKeyMonitor& platform) : platform_(platform) {}

void EmergencyStopMonitor::start(std::function<void()> stop) {
  stopMonitoring();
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
}

void EmergencyStopMonitor::stopMonitoring() {
  if (token_) {
    platform_.removeMonitor(*token_);
  }
  token_.reset();
  didStop = false;
}

}  // namespace tavrin
