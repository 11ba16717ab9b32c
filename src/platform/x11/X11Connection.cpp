#include "platform/x11/X11Connection.h"

#include <cstdlib>

namespace tavrin {

X11Connection::X11Connection(const std::string& displayName) {
  int screenNumber = 0;
  connection_.reset(xcb_connect(displayName.empty() ? nullptr : displayName.c_str(), &screenNumber));
  const char* fromEnvironment = std::getenv("DISPLAY");
  displayName_ = !displayName.empty() ? displayName : (fromEnvironment ? fromEnvironment : "");
  if (broken()) {
    return;
  }
  auto screens = xcb_setup_roots_iterator(xcb_get_setup(connection_.get()));
  for (int i = 0; i < screenNumber && screens.rem > 0; ++i) {
    xcb_screen_next(&screens);
  }
  if (screens.rem > 0) {
    screen_ = screens.data;
    root_ = screen_->root;
  }
}

bool X11Connection::roundTrip() const {
  if (broken()) {
    return false;
  }
  auto reply = x11Reply(xcb_get_input_focus_reply(get(), xcb_get_input_focus(get()), nullptr));
  return reply != nullptr && !broken();
}

}  // namespace tavrin
