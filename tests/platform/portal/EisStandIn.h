#pragma once

#include <QSocketNotifier>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

struct eis;
struct eis_client;

namespace tavrin::test {

// The compositor's EIS side as GNOME 48 and KWin 6 serve it through the
// portal's ConnectToEIS (libeis): one seat with the pointer, absolute
// motion, buttons and the wheel; once the client binds them, a relative
// device and an absolute one whose regions are PortalStandInLayout's
// monitors, listed second one first (libei's order is not fixed), the
// second at a scale of 1.5; both resumed at once. Every event the client
// sends is handed to `record` as one line: "EisMotion dx dy",
// "EisMotionAbsolute x y", "EisButton code 1|0", "EisScrollDiscrete dx dy".
class EisStandIn {
 public:
  explicit EisStandIn(std::function<void(const QString&)> record);
  ~EisStandIn();

  // A socket for one more client; -1 when none could be made.
  int addClient();
  // Ends every client's connection, as a compositor does when the portal
  // session closes.
  void disconnectAll();

 private:
  void dispatch();

  std::function<void(const QString&)> record_;
  eis* eis_ = nullptr;
  std::unique_ptr<QSocketNotifier> notifier_;
  std::vector<eis_client*> clients_;
};

}  // namespace tavrin::test
