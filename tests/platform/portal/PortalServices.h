#pragma once

#include "support/ChildProcess.h"
#include "support/PrivateSessionBus.h"
#include "support/TemporaryDirectory.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tavrin::test {

// Debian's own xdg-desktop-portal on a private session bus, with our
// backend stand-in (portal-backend-standin) as the desktop's side. The
// stand-in starts first: the front-end reads its properties once, when it
// starts. Everything is stopped by process id.
class PortalServices {
 public:
  // Whether the front-end may remember grants: with xdg-permission-store,
  // which keeps them (in this object's folder), or without, as on a bus
  // where it cannot be started.
  enum class PermissionStore { absent, running };

  PortalServices();
  // The front-end runs as this user (through setpriv; the test runs as
  // root), as on a desktop where it and the program share their user.
  explicit PortalServices(std::optional<uid_t> frontEndUser, PermissionStore store = PermissionStore::absent);
  ~PortalServices();
  PortalServices(const PortalServices&) = delete;
  PortalServices& operator=(const PortalServices&) = delete;

  const std::string& address() const { return bus_->address(); }
  // What the front-end wrote on standard error so far.
  std::string frontEndLog() const;
  // The RemoteDesktop version the front-end offers programs.
  unsigned remoteDesktopVersion();

  // The stand-in's record so far: one line per call, the method first.
  const std::vector<std::string>& calls();
  // The next recorded line, waiting without the event loop (benchmarks).
  std::optional<std::string> nextCall(std::chrono::milliseconds timeout);

  // Tells the stand-in what later Start requests answer (0 allow, 1 cancel).
  void setStartResponse(unsigned response);
  // What a Start of a session that selected monitors answers instead (2:
  // the desktop cannot screencast); 0 undoes it.
  void setMonitorsStartResponse(unsigned response);
  // The desktop ends every open session, as a user stopping the sharing does.
  void closeSessions();
  // The front-end dies at once, as a crashing portal does.
  void killFrontEnd();

 private:
  void controlCall(const char* method, const char* signature, unsigned value);
  void drain();

  TemporaryDirectory directory_;
  std::unique_ptr<PrivateSessionBus> bus_;
  std::unique_ptr<ChildProcess> permissionStore_;
  std::unique_ptr<ChildProcess> standIn_;
  std::unique_ptr<ChildProcess> frontEnd_;
  std::vector<std::string> calls_;
};

// Whether a recorded line is a call of `method`.
bool isCall(const std::string& line, const std::string& method);
// The line's space-separated fields.
std::vector<std::string> fields(const std::string& line);

}  // namespace tavrin::test
