#pragma once

#include "support/GnomeKeyring.h"
#include "support/PrivateSessionBus.h"
#include "support/ScopedEnvironment.h"
#include "support/TemporaryDirectory.h"

#include <filesystem>
#include <optional>
#include <string>

namespace tavrin::test {

// A private session bus with a real gnome-keyring on it, made the session
// bus of this process for as long as the fixture lives. Both daemons are
// stopped by process id when it goes, whatever way the test ends.
class SecretServiceFixture {
 public:
  SecretServiceFixture()
      : bus_(directory_.path() / "bus"),
        environment_("DBUS_SESSION_BUS_ADDRESS", bus_.address()),
        keyring_(bus_.address(), directory_.path() / "keyring", "test password") {}

  PrivateSessionBus& bus() { return bus_; }
  GnomeKeyring& keyring() { return keyring_; }
  const TemporaryDirectory& directory() const { return directory_; }

 private:
  TemporaryDirectory directory_;
  PrivateSessionBus bus_;
  ScopedEnvironment environment_;
  GnomeKeyring keyring_;
};

}  // namespace tavrin::test
