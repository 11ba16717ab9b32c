#pragma once

#include "support/ChildProcess.h"
#include "support/TemporaryDirectory.h"

#include <memory>
#include <string>

namespace tavrin::test {

// Debian's own rtkit-daemon and polkitd on a private bus with the system
// bus's policy (the real system.d rules: only root or rtkit may own
// RealtimeKit1, only polkitd may own PolicyKit1). Each daemon is optional:
// without polkitd, rtkit refuses every request. Stopped by process id.
class RealtimeKitServices {
 public:
  RealtimeKitServices(bool withRtkit, bool withPolkit);
  ~RealtimeKitServices();
  RealtimeKitServices(const RealtimeKitServices&) = delete;
  RealtimeKitServices& operator=(const RealtimeKitServices&) = delete;

  const std::string& address() const { return address_; }

 private:
  std::unique_ptr<ChildProcess> startDaemon(const std::string& program, const std::string& name);

  TemporaryDirectory directory_;
  std::unique_ptr<ChildProcess> bus_;
  std::unique_ptr<ChildProcess> polkit_;
  std::unique_ptr<ChildProcess> rtkit_;
  std::string address_;
};

}  // namespace tavrin::test
