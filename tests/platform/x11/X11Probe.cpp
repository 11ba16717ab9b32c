/*
 * Watches and drives the pointer as an independent X client. The constructor selects XInput2
 * button and motion events on the root window, or throws if the display cannot offer them. From
 * then on events gather in the connection's queue, which read empties and translates for both
 * events and discardEvents. Injected input goes out through XTest and is followed by a round trip,
 * so its effect is in place when the call returns. Call discardEvents before the action under
 * test, or older events will be counted with it.
 */
#include "platform/x11/X11Probe.h"

#include <poll.h>
#include <xcb/xinput.h>
#include <xcb/xtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <thread>

namespace tavrin::test {

namespace {

using Clock = std::chrono::steady_clock;

double fromFixed(xcb_input_fp1616_t value) {
  // 16.16 fixed point: 98304 becomes 1.5. Dividing by a double keeps the fraction and the sign.
  return value / 65536.0;
}

std::uint8_t keycodeOf(xcb_connection_t* c, std::uint32_t keysym) {
  const auto* setup = xcb_get_setup(c);
  const auto first = setup->min_keycode;
  // Both ends count, hence the + 1: keycodes 8 to 255 make 248, which still fits in eight bits.
  const auto count = static_cast<std::uint8_t>(setup->max_keycode - first + 1);
  auto reply = x11Reply(xcb_get_keyboard_mapping_reply(c, xcb_get_keyboard_mapping(c, first, count), nullptr));
  // A width of zero would make the division below fail.
  if (!reply || reply->keysyms_per_keycode == 0) {
    throw std::runtime_error("no keyboard mapping");
  }
  const auto* keysyms = xcb_get_keyboard_mapping_keysyms(reply.get());
  const int length = xcb_get_keyboard_mapping_keysyms_length(reply.get());
  for (int i = 0; i < length; ++i) {
    if (keysyms[i] == keysym) {
      // The table is flat, with keysyms_per_keycode entries for each key. With first = 8 and 7
      // entries a key, index 15 belongs to 8 + 15 / 7 = 10. The column is dropped, so a match says
      // which key it is but not which modifiers it needs.
      return static_cast<std::uint8_t>(first + i / reply->keysyms_per_keycode);
    }
  }
  throw std::runtime_error("no key for keysym");
}

}  // namespace

X11Probe::X11Probe(const std::string& display) : connection_(display) {
  auto* c = connection_.get();
  if (connection_.broken()) {
    throw std::runtime_error("cannot connect to " + display);
  }
  // This data belongs to the connection and must not be freed, unlike the replies.
  const auto* xinput = xcb_get_extension_data(c, &xcb_input_id);
  if (xinput == nullptr || !xinput->present) {
    throw std::runtime_error("no XInput");
  }
  xinputOpcode_ = xinput->major_opcode;
  // An XInput2 client has to announce its version before it uses the other requests; the server
  // answers with the version it will speak.
  auto version = x11Reply(xcb_input_xi_query_version_reply(c, xcb_input_xi_query_version(c, 2, 2), nullptr));
  if (!version || version->major_version < 2) {
    throw std::runtime_error("no XInput 2");
  }
  // The request expects the mask words directly after the header, whose 1 says that a single
  // 32-bit word follows. Selecting master devices reports the pointer once and not again for each
  // physical device behind it.
  struct {
    xcb_input_event_mask_t header;
    std::uint32_t mask;
  } selection{{XCB_INPUT_DEVICE_ALL_MASTER, 1},
              XCB_INPUT_XI_EVENT_MASK_BUTTON_PRESS | XCB_INPUT_XI_EVENT_MASK_BUTTON_RELEASE |
                  XCB_INPUT_XI_EVENT_MASK_MOTION};
  // The checked form waits for the server's verdict: null means success, and an error is heap
  // memory that the caller frees.
  if (auto* error =
          xcb_request_check(c, xcb_input_xi_select_events_checked(c, connection_.root(), 1, &selection.header))) {
    std::free(error);
    throw std::runtime_error("cannot select pointer events");
  }
}

std::optional<Point> X11Probe::pointer() {
  auto* c = connection_.get();
  auto reply = x11Reply(xcb_query_pointer_reply(c, xcb_query_pointer(c, connection_.root()), nullptr));
  if (!reply) {
    return std::nullopt;
  }
  return Point{double(reply->root_x), double(reply->root_y)};
}

std::optional<Point> X11Probe::waitForPointer(Point expected, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    const auto now = pointer();
    // No reply means the connection failed, so waiting longer is pointless.
    if (!now) {
      return now;
    }
    // On a timeout the last position is returned as well, so the caller has to compare it.
    if ((std::abs(now->x - expected.x) <= 1 && std::abs(now->y - expected.y) <= 1) || Clock::now() >= deadline) {
      return now;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

void X11Probe::warp(Point point) {
  auto* c = connection_.get();
  // The detail of 0 makes the motion absolute. The casts drop any fraction: 720.9 becomes 720.
  xcb_test_fake_input(c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, connection_.root(), static_cast<std::int16_t>(point.x),
                      static_cast<std::int16_t>(point.y), 0);
  sync();
}

void X11Probe::tapKey(std::uint32_t keysym) {
  auto* c = connection_.get();
  const auto keycode = keycodeOf(c, keysym);
  xcb_test_fake_input(c, XCB_KEY_PRESS, keycode, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
  xcb_test_fake_input(c, XCB_KEY_RELEASE, keycode, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
  sync();
}

// XTest input is processed in order with this client's requests: after a
// round trip it has happened.
void X11Probe::sync() {
  connection_.roundTrip();
}

void X11Probe::read(std::vector<PointerEvent>& into) {
  auto* c = connection_.get();
  // This takes what is available and does not block. Each event is owned by the wrapper on the
  // next line, so the continue paths free it too.
  while (auto* raw = xcb_poll_for_event(c)) {
    const auto event = x11Reply(raw);
    // The top bit only marks events sent by another client, so it is masked off before the type is
    // compared.
    if ((event->response_type & 0x7f) != XCB_GE_GENERIC) {
      continue;
    }
    const auto* generic = reinterpret_cast<const xcb_ge_generic_event_t*>(event.get());
    // Extensions share the generic event type; only the major opcode tells whose event this is.
    if (generic->extension != xinputOpcode_) {
      continue;
    }
    PointerEvent::Kind kind;
    switch (generic->event_type) {
      case XCB_INPUT_BUTTON_PRESS:
        kind = PointerEvent::Kind::press;
        break;
      case XCB_INPUT_BUTTON_RELEASE:
        kind = PointerEvent::Kind::release;
        break;
      case XCB_INPUT_MOTION:
        kind = PointerEvent::Kind::motion;
        break;
      default:
        continue;
    }
    // The three kinds selected here have the same layout, so one cast serves them all.
    const auto* device = reinterpret_cast<const xcb_input_button_press_event_t*>(event.get());
    const auto* mask = xcb_input_button_press_button_mask(device);
    // Bit n stands for button n, so the left button is bit 1, not bit 0. The mask may have no
    // words at all, and the length is checked before it is read.
    const bool leftHeld = device->buttons_len > 0 && (mask[0] & (1u << 1)) != 0;
    into.push_back(PointerEvent{kind, kind == PointerEvent::Kind::motion ? 0 : device->detail,
                                Point{fromFixed(device->root_x), fromFixed(device->root_y)}, leftHeld,
                                device->time});
  }
}

std::vector<X11Probe::PointerEvent> X11Probe::events(
    const std::function<bool(const std::vector<PointerEvent>&)>& done, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  std::vector<PointerEvent> received;
  for (;;) {
    // Reading comes before waiting: events already in the library's queue would not wake a poll on
    // the socket.
    read(received);
    if (done(received) || connection_.broken()) {
      return received;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    // Less than a millisecond rounds down to 0 and ends the wait.
    if (left.count() <= 0) {
      return received;
    }
    pollfd fd{xcb_get_file_descriptor(connection_.get()), POLLIN, 0};
    ::poll(&fd, 1, static_cast<int>(left.count()));
  }
}

void X11Probe::discardEvents() {
  // The round trip brings in what the server sent before its reply, so late events of earlier
  // input are dropped too.
  sync();
  std::vector<PointerEvent> dropped;
  read(dropped);
}

}  // namespace tavrin::test
