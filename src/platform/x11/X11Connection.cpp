#include "platform/x11/X11Connection.h"

#include <poll.h>
#include <xcb/xcbext.h>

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

bool X11Connection::answersWithin(std::chrono::milliseconds limit) const {
  if (broken()) {
    return false;
  }
  auto* c = get();
  const auto cookie = xcb_get_input_focus(c);
  xcb_flush(c);
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    void* reply = nullptr;
    xcb_generic_error_t* error = nullptr;
    // Reads whatever the socket holds without waiting.
    if (xcb_poll_for_reply(c, cookie.sequence, &reply, &error) != 0) {
      const bool answered = reply != nullptr;
      std::free(reply);
      std::free(error);
      return answered && !broken();
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (broken() || left.count() <= 0) {
      xcb_discard_reply(c, cookie.sequence);
      return false;
    }
    pollfd readable{xcb_get_file_descriptor(c), POLLIN, 0};
    ::poll(&readable, 1, static_cast<int>(left.count()));
  }
}

}  // namespace tavrin
