/*
 * Watches key presses on the X root window and reports each to the registered handlers as escape
 * or other. Adding a handler connects if needed, selects raw key presses and starts a socket
 * notifier, which then drives reading and dispatch. A display that is lost or out of reach leads
 * back to the same connect step, repeated by a timer while handlers remain. Handlers run inside
 * the read loop and may close the connection under it.
 */
#include "platform/x11/X11KeyMonitor.h"

#include <xcb/xinput.h>

#include <functional>
#include <optional>
#include <utility>

namespace tavrin {

namespace {

constexpr xcb_keysym_t escapeKeysym = 0xff1b;

// The reply is one flat table with a fixed number of keysyms per key, so the index divided by that
// number gives the key: with first 8 and 7 per key, index 15 is 8 + 2 = 10. Returns 0 for "not
// found", which is no valid X keycode.
std::uint32_t findKeycode(xcb_connection_t* c, xcb_keysym_t wanted) {
  const auto* setup = xcb_get_setup(c);
  const auto first = setup->min_keycode;
  const auto count = static_cast<std::uint8_t>(setup->max_keycode - first + 1);
  auto reply = x11Reply(xcb_get_keyboard_mapping_reply(c, xcb_get_keyboard_mapping(c, first, count), nullptr));
  if (!reply || reply->keysyms_per_keycode == 0) {
    return 0;
  }
  const auto* keysyms = xcb_get_keyboard_mapping_keysyms(reply.get());
  const int length = xcb_get_keyboard_mapping_keysyms_length(reply.get());
  for (int i = 0; i < length; ++i) {
    if (keysyms[i] == wanted) {
      return first + static_cast<std::uint32_t>(i / reply->keysyms_per_keycode);
    }
  }
  return 0;
}

}  // namespace

X11KeyMonitor::X11KeyMonitor(std::string displayName, QObject* parent)
    : GlobalKeyMonitor(parent), displayName_(std::move(displayName)) {
  retryTimer_.setInterval(1000);
  connect(&retryTimer_, &QTimer::timeout, this, &X11KeyMonitor::connectOrRetry);
}

X11KeyMonitor::~X11KeyMonitor() {
  close();
}

// Gives a token even when the display cannot be reached, as the timer keeps trying. A new
// connection may already hold events, so the handler can be called before this returns.
std::optional<GlobalKeyMonitor::Token> X11KeyMonitor::addMonitor(Handler handler) {
  const Token token = nextToken_++;
  handlers_.emplace(token, std::move(handler));
  connectOrRetry();
  return token;
}

void X11KeyMonitor::removeMonitor(Token token) {
  handlers_.erase(token);
  if (handlers_.empty()) {
    retryTimer_.stop();
    close();
    setListening(false);
  }
}

// The display may start after us or restart under us: the stop must come
// back with it, not stay silent while the pointer reconnects.
void X11KeyMonitor::connectOrRetry() {
  if (handlers_.empty()) {
    retryTimer_.stop();
    return;
  }
  const bool connected = open();
  setListening(connected);
  if (connected) {
    retryTimer_.stop();
  } else if (!retryTimer_.isActive()) {
    // Started only when idle, so that further calls do not push back the next try.
    retryTimer_.start();
  }
}

void X11KeyMonitor::setListening(bool listening) {
  if (listening != listening_) {
    // Set before the signal, so a slot that asks isListening() gets the new state.
    listening_ = listening;
    emit listeningChanged(listening);
  }
}

bool X11KeyMonitor::open() {
  if (connection_ && !connection_->broken()) {
    return true;
  }
  close();
  // Kept local until the checks have passed: a failed try leaves connection_ null.
  auto connection = std::make_unique<X11Connection>(displayName_);
  auto* c = connection->get();
  if (connection->broken() || connection->root() == XCB_NONE) {
    return false;
  }
  const auto* xinput = xcb_get_extension_data(c, &xcb_input_id);
  if (xinput == nullptr || !xinput->present) {
    return false;
  }
  auto version = x11Reply(xcb_input_xi_query_version_reply(c, xcb_input_xi_query_version(c, 2, 2), nullptr));
  if (!version || (version->major_version < 2)) {
    return false;
  }
  // The request reads the mask words right behind the header, so both must lie together; the 1 is
  // the number of words.
  struct {
    xcb_input_event_mask_t header;
    std::uint32_t mask;
  } selection{{XCB_INPUT_DEVICE_ALL_MASTER, 1}, XCB_INPUT_XI_EVENT_MASK_RAW_KEY_PRESS};
  auto* error = xcb_request_check(c, xcb_input_xi_select_events_checked(c, connection->root(), 1, &selection.header));
  if (error != nullptr) {
    std::free(error);
    return false;
  }
  xinputOpcode_ = xinput->major_opcode;
  escapeKeycode_ = findKeycode(c, escapeKeysym);
  connection_ = std::move(connection);
  notifier_ = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(c), QSocketNotifier::Read);
  connect(notifier_.get(), &QSocketNotifier::activated, this, &X11KeyMonitor::readEvents);
  // Events may already sit in XCB's queue, read while waiting for replies.
  readEvents();
  return true;
}

void X11KeyMonitor::close() {
  // The notifier watches the connection's descriptor, so it goes first.
  notifier_.reset();
  connection_.reset();
}

void X11KeyMonitor::readEvents() {
  if (!connection_) {
    return;
  }
  auto* c = connection_->get();
  while (auto* event = xcb_poll_for_event(c)) {
    const auto generic = x11Reply(reinterpret_cast<xcb_ge_generic_event_t*>(event));
    if ((generic->response_type & 0x7f) != XCB_GE_GENERIC || generic->extension != xinputOpcode_ ||
        generic->event_type != XCB_INPUT_RAW_KEY_PRESS) {
      continue;
    }
    const auto* press = reinterpret_cast<const xcb_input_raw_key_press_event_t*>(generic.get());
    // With no Escape key found at connect, each press counts as other.
    dispatch(escapeKeycode_ != 0 && press->detail == escapeKeycode_ ? Key::escape : Key::other);
    if (!connection_) {
      return;  // a handler removed the last monitor
    }
  }
  // The poll returns null both for an empty queue and for a lost server; only this tells them
  // apart.
  if (connection_->broken()) {
    close();
    connectOrRetry();
  }
}

void X11KeyMonitor::dispatch(Key key) {
  // A handler may add or remove monitors: call copies.
  auto handlers = handlers_;
  for (auto& [token, handler] : handlers) {
    // Looked up in the live map: a handler removed earlier in this pass is skipped, and one just
    // added waits for the next press.
    if (handlers_.contains(token)) {
      handler(key);
    }
  }
}

}  // namespace tavrin
