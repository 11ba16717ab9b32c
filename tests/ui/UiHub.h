#pragma once

#include "support/HubFixture.h"

#include <vector>

namespace tavrin::test {

// The shared hub fixture as the views meet it: built at once, paired with
// one watch, no radio, a trust check the test sets; it can open a session
// and send sealed commands as the watch would.
class UiHub : public HubFixture {
 public:
  UiHub() { hub(); }

  void setTrusted(bool trusted);
  void connectWatch() { openSession(); }
  void sendArm() { send({packet(MouseCommand::arm)}); }
  void sendMoves(int count);
};

}  // namespace tavrin::test
