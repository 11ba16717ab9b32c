#pragma once

#include <functional>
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
  // Never waits: a trust that must ask a service answers from what it
  // heard last and tells `setChangeHandler`'s handler when that changes.
  virtual Check check() = 0;
  // The user asks for trust: a platform that can prompt does so here.
  virtual void request() {}
  // Called on the owner's thread when check()'s answer changed outside a
  // call to check(); a trust that only polls never calls it.
  virtual void setChangeHandler(std::function<void()> changed) { (void)changed; }
};

}  // namespace tavrin
