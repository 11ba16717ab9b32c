#pragma once

#include "output/InputTrust.h"
#include "platform/x11/X11Connection.h"

#include <memory>
#include <string>

namespace tavrin {

// Input can be injected when the X display answers and offers XTEST.
// Keeps one connection and makes a new one after the server went away.
class X11InputTrust final : public InputTrust {
 public:
  explicit X11InputTrust(std::string displayName = {});
  Check check() override;

 private:
  std::string displayName_;
  std::unique_ptr<X11Connection> connection_;
};

}  // namespace tavrin
