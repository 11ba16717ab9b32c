#pragma once

#include "platform/bluezcentral/BluezCentral.h"
#include "tools/watch/StepLog.h"
#include "watchcore/ReconnectPolicy.h"

#include <QString>

namespace tavrin::watchtool {

// The watch's link to the receiver: found by its service, connected (again
// after a drop, spaced by the reconnect policy), bonded, and its three
// characteristics looked up.
class WatchLink {
 public:
  WatchLink(BluezCentral& central, StepLog& log) : central_(central), log_(log) {}

  // Connects, bonds and resolves the characteristics; retries a failed
  // connection as the reconnect policy spaces it.
  bool establish(int attempts);
  bool reconnect(int attempts) { return establish(attempts); }

  BluezCentral& central() { return central_; }
  const QString& command() const { return command_; }
  const QString& status() const { return status_; }
  const QString& pairing() const { return pairing_; }

 private:
  bool attempt();
  bool findPeer();

  BluezCentral& central_;
  StepLog& log_;
  ReconnectPolicy reconnect_;
  QString peer_;
  QString command_;
  QString status_;
  QString pairing_;
};

}  // namespace tavrin::watchtool
