#pragma once

#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

namespace tavrin {

// One XCB connection to the display named by DISPLAY (or `displayName`).
// XCB never exits the process when the server goes away: requests then
// fail and `broken()` turns true, which is why we use it rather than Xlib.
// Connecting gives up after half a second on a server that accepts the
// socket but does not answer (stopped, hung): the connection is broken then.
class X11Connection {
 public:
  explicit X11Connection(const std::string& displayName = {});

  bool broken() const { return xcb_connection_has_error(connection_.get()) != 0; }
  xcb_connection_t* get() const { return connection_.get(); }
  xcb_window_t root() const { return root_; }
  const xcb_screen_t* screen() const { return screen_; }

  // Asks the server something and waits for the answer: the only way to
  // notice a server that went away while we were idle.
  bool roundTrip() const;
  // The same, giving up after `limit`: a frozen server must not freeze the
  // caller. The answer that comes later is thrown away.
  bool answersWithin(std::chrono::milliseconds limit) const;

  // The display that was asked for, for messages.
  std::string displayName() const { return displayName_; }

 private:
  struct Disconnect {
    void operator()(xcb_connection_t* connection) const { xcb_disconnect(connection); }
  };
  std::unique_ptr<xcb_connection_t, Disconnect> connection_;
  std::string displayName_;
  const xcb_screen_t* screen_ = nullptr;
  xcb_window_t root_ = XCB_NONE;
};

// Frees an XCB reply when it leaves scope.
template <class Reply>
using X11Reply = std::unique_ptr<Reply, decltype(&std::free)>;

template <class Reply>
X11Reply<Reply> x11Reply(Reply* reply) {
  return X11Reply<Reply>(reply, &std::free);
}

}  // namespace tavrin
