#include "platform/x11/X11InputTrust.h"

#include <xcb/xtest.h>

#include <chrono>
#include <cstdlib>
#include <utility>

namespace tavrin {

X11InputTrust::X11InputTrust(std::string displayName) : displayName_(std::move(displayName)) {}

InputTrust::Check X11InputTrust::check() {
  if (displayName_.empty() && std::getenv("DISPLAY") == nullptr) {
    return {false, "No X display: DISPLAY is not set."};
  }
  // Asked every second on the main thread: a server that does not answer
  // (stopped, hung) costs a quarter of a second, never the whole program.
  // Only a connection that broke is made anew; connecting to a hung server
  // would wait for it.
  constexpr auto limit = std::chrono::milliseconds(250);
  if (connection_ && !connection_->broken()) {
    if (!connection_->answersWithin(limit)) {
      return {false, "The X display " + connection_->displayName() + " does not answer."};
    }
  } else {
    connection_ = std::make_unique<X11Connection>(displayName_);
    if (!connection_->answersWithin(limit)) {
      return {false, "Cannot reach the X display " + connection_->displayName() + "."};
    }
  }
  const auto* xtest = xcb_get_extension_data(connection_->get(), &xcb_test_id);
  if (xtest == nullptr || !xtest->present) {
    return {false, "The X display " + connection_->displayName() + " does not offer the XTEST extension."};
  }
  return {true, {}};
}

}  // namespace tavrin
