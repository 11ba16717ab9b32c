#pragma once

#include "support/ChildProcess.h"

#include <filesystem>
#include <memory>
#include <string>

namespace tavrin::test {

// A dbus-daemon of our own, listening in the given directory. Its
// configuration lists no service directories, so nothing is started on
// demand: a name is on the bus only while a test runs its owner.
class PrivateSessionBus {
 public:
  // `anyUser`: other users may connect too (a test running some of its
  // processes as an ordinary user); the directory is then opened to them.
  explicit PrivateSessionBus(const std::filesystem::path& directory, bool anyUser = false);
  ~PrivateSessionBus();
  PrivateSessionBus(const PrivateSessionBus&) = delete;
  PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

  const std::string& address() const { return address_; }
  pid_t pid() const { return daemon_->pid(); }

  // Whether some client owns the name right now.
  bool hasOwner(const std::string& name) const;

 private:
  std::unique_ptr<ChildProcess> daemon_;
  std::string address_;
};

// Starts dbus-daemon with the given configuration file and reads the
// address it prints; throws when it prints none.
std::unique_ptr<ChildProcess> startBusDaemon(const std::filesystem::path& configuration,
                                             const std::filesystem::path& log, std::string& address);

}  // namespace tavrin::test
