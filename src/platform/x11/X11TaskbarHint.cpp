/*
 * Interns the atoms by name, reads the window's current state list, appends whichever hints are
 * missing and writes the whole list back. Each step waits for the server's answer, so a call that
 * runs to the end costs five round trips.
 */
#include "platform/x11/X11TaskbarHint.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <vector>

namespace tavrin {

namespace {

struct FreeReply {
  void operator()(void* reply) const { std::free(reply); }
};

// The 0 (only_if_exists) makes the server create an unknown atom, so XCB_ATOM_NONE means the
// request itself failed.
xcb_atom_t atom(xcb_connection_t* connection, std::string_view name) {
  const std::unique_ptr<xcb_intern_atom_reply_t, FreeReply> reply(xcb_intern_atom_reply(
      connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(name.size()), name.data()), nullptr));
  return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

}  // namespace

bool keepOffTaskbar(xcb_connection_t* connection, xcb_window_t window) {
  const xcb_atom_t state = atom(connection, "_NET_WM_STATE");
  const xcb_atom_t wanted[] = {atom(connection, "_NET_WM_STATE_SKIP_TASKBAR"),
                               atom(connection, "_NET_WM_STATE_SKIP_PAGER")};
  if (state == XCB_ATOM_NONE || wanted[0] == XCB_ATOM_NONE || wanted[1] == XCB_ATOM_NONE) return false;

  std::vector<xcb_atom_t> states;
  const std::unique_ptr<xcb_get_property_reply_t, FreeReply> current(xcb_get_property_reply(
      connection, xcb_get_property(connection, 0, window, state, XCB_ATOM_ATOM, 0, 1024), nullptr));
  // An unset or unreadable property leaves the list empty, and only the two hints are then
  // written.
  if (current && current->format == 32 && current->type == XCB_ATOM_ATOM) {
    const auto* values = static_cast<const xcb_atom_t*>(xcb_get_property_value(current.get()));
    // The length is in bytes: 12 bytes give three atoms.
    states.assign(values, values + xcb_get_property_value_length(current.get()) / sizeof(xcb_atom_t));
  }
  for (const xcb_atom_t add : wanted) {
    if (std::find(states.begin(), states.end(), add) == states.end()) states.push_back(add);
  }
  // Replace mode discards the old value, which is why the existing states were merged in first.
  const xcb_void_cookie_t written =
      xcb_change_property_checked(connection, XCB_PROP_MODE_REPLACE, window, state, XCB_ATOM_ATOM, 32,
                                  static_cast<uint32_t>(states.size()), states.data());
  const std::unique_ptr<xcb_generic_error_t, FreeReply> error(xcb_request_check(connection, written));
  return error == nullptr;
}

}  // namespace tavrin
