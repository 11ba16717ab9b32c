#pragma once

#include <string>

namespace tavrin {

// May this process inject input into the desktop session?
class InputTrust {
 public:
  struct Check {
    bool granted = false;
    // Why not, in words a user can act on; empty when granted.
    std::string reason;
  };

  virtual ~InputTrust() = default;
  virtual Check check() = 0;
  // The user asks for trust: a platform that can prompt does so here.
  virtual void request() {}
};

}  // namespace tavrin
