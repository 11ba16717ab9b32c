#pragma once

#include "support/ChildProcess.h"

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace tavrin::test {

// A dbus-daemon of our own with the system bus's policy: method calls are
// refused unless a rule lets them through, and the rules are those of
// bluetoothd's bus configuration (bluetoothd may own org.bluez, clients may
// call it, it may call its clients' agent, GATT and advertisement objects).
// With `refuseBluez`, calls to org.bluez are refused, as for a user the
// system does not let use Bluetooth; `moreRules` let other services in.
class PrivateSystemBus {
 public:
  explicit PrivateSystemBus(const std::filesystem::path& directory, bool refuseBluez = false,
                            std::string_view moreRules = {});
  ~PrivateSystemBus();
  PrivateSystemBus(const PrivateSystemBus&) = delete;
  PrivateSystemBus& operator=(const PrivateSystemBus&) = delete;

  const std::string& address() const { return address_; }

 private:
  std::unique_ptr<ChildProcess> daemon_;
  std::string address_;
};

}  // namespace tavrin::test
