// Runs inside the system test's virtual machine, where the kernel has
// uinput and evdev: drives the real event poster with the uinput platform
// and reads every event back from the devices' evdev nodes, which offer
// nothing but a pointer's events; presses Escape on a virtual keyboard of
// its own and expects the evdev key monitor to see it. Prints "PASS name" or "FAIL name detail" per check; exit 0 when
// all passed.
#include "output/CoreGraphicsMouseEventPoster.h"
#include "output/EmergencyStopMonitor.h"
#include "platform/uinput/UinputBackend.h"
#include "support/EventLoop.h"
#include "system/CheckLines.h"
#include "system/EvdevNode.h"
#include "system/VirtualKeyboard.h"

#include <QCoreApplication>

#include <libevdev/libevdev.h>

#include <sys/ioctl.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace tavrin {
namespace {

using test::check;
using test::EvdevEvent;
using test::failures;
using test::show;
using test::EvdevNode;
using test::VirtualKeyboard;
using namespace std::chrono_literals;

bool has(const std::vector<EvdevEvent>& events, EvdevEvent wanted) {
  return std::ranges::find(events, wanted) != events.end();
}

int absoluteValue(const EvdevNode& node, int axis, int input_absinfo::*field) {
  input_absinfo info{};
  return ::ioctl(node.fd(), EVIOCGABS(axis), &info) == 0 ? info.*field : -999999;
}

void checkRelative(MouseEventPosting& poster, EvdevNode& relative) {
  poster.post(action::Move{12, -7});
  auto frame = relative.frame();
  check("relative-motion", frame == std::vector<EvdevEvent>{{EV_REL, REL_X, 12}, {EV_REL, REL_Y, -7}}, show(frame));
  poster.post(action::Scroll{20});
  frame = relative.frame();
  check("wheel-one-step", frame == std::vector<EvdevEvent>{{EV_REL, REL_WHEEL_HI_RES, 120}, {EV_REL, REL_WHEEL, 1}},
        show(frame));
  poster.post(action::Scroll{-10});
  poster.post(action::Scroll{-10});
  frame = relative.frame();
  auto second = relative.frame();
  check("wheel-half-steps",
        frame == std::vector<EvdevEvent>{{EV_REL, REL_WHEEL_HI_RES, -60}} &&
            second == std::vector<EvdevEvent>{{EV_REL, REL_WHEEL_HI_RES, -60}, {EV_REL, REL_WHEEL, -1}},
        show(frame) + show(second));
  // Nothing was placed: clicks go where the pointer is.
  for (const auto& [name, click, code] : {std::tuple<const char*, InputAction, int>{"left-click", action::LeftClick{}, BTN_LEFT},
                                          {"right-click", action::RightClick{}, BTN_RIGHT}}) {
    poster.post(click);
    frame = relative.frame();
    second = relative.frame();
    check(name, frame == std::vector<EvdevEvent>{{EV_KEY, std::uint16_t(code), 1}} &&
                    second == std::vector<EvdevEvent>{{EV_KEY, std::uint16_t(code), 0}},
          show(frame) + show(second));
  }
}

// Aim samples until the pointer settles where they point, each sent once
// the previous one moved it (the poster glides at 120 Hz).
std::vector<EvdevEvent> aimAt(MouseEventPosting& poster, EvdevNode& absolute, std::int16_t left, std::uint32_t& clock) {
  std::vector<EvdevEvent> last;
  for (int i = 0; i < 60; ++i) {
    poster.post(action::Aim{left, 0, clock += 8});
    auto frame = absolute.frame(500ms);
    if (frame.empty()) break;  // settled: no motion left to send
    last = frame;
  }
  return last;
}

void checkAbsolute(MouseEventPosting& poster, EvdevNode& absolute) {
  check("absolute-range", absoluteValue(absolute, ABS_X, &input_absinfo::minimum) == 0 &&
                              absoluteValue(absolute, ABS_X, &input_absinfo::maximum) == 1279 &&
                              absoluteValue(absolute, ABS_Y, &input_absinfo::maximum) == 799,
        "x " + std::to_string(absoluteValue(absolute, ABS_X, &input_absinfo::maximum)) + " y " +
            std::to_string(absoluteValue(absolute, ABS_Y, &input_absinfo::maximum)));
  std::uint32_t clock = 1000;
  aimAt(poster, absolute, 0, clock);
  const int centreX = absoluteValue(absolute, ABS_X, &input_absinfo::value);
  const int centreY = absoluteValue(absolute, ABS_Y, &input_absinfo::value);
  check("aim-centre", std::abs(centreX - 640) <= 1 && std::abs(centreY - 400) <= 1,
        std::to_string(centreX) + "," + std::to_string(centreY));
  aimAt(poster, absolute, -500, clock);  // 5 degrees to the right
  const int rightX = absoluteValue(absolute, ABS_X, &input_absinfo::value);
  check("aim-right", rightX > centreX + 20 && rightX <= 1279, std::to_string(rightX));
  // A button at the watch's moment may follow a frame that puts the pointer back there.
  const auto frameWith = [&](EvdevEvent wanted) {
    for (auto frame = absolute.frame(); !frame.empty(); frame = absolute.frame()) {
      if (has(frame, wanted)) return frame;
    }
    return std::vector<EvdevEvent>{};
  };
  poster.post(action::Aim{-500, 0, clock += 8});
  poster.post(action::DragStart{clock});
  auto down = frameWith({EV_KEY, BTN_LEFT, 1});
  poster.post(action::Aim{-500, 0, clock += 8});
  poster.post(action::DragEnd{clock});
  auto up = frameWith({EV_KEY, BTN_LEFT, 0});
  check("drag", !down.empty() && !up.empty(), show(down) + show(up));
  poster.post(action::Aim{-500, 0, clock += 8});
  poster.post(action::TimedClick{true, clock});
  auto press = frameWith({EV_KEY, BTN_RIGHT, 1});
  auto release = frameWith({EV_KEY, BTN_RIGHT, 0});
  check("timed-right-click", !press.empty() && !release.empty(), show(press) + show(release));
}

// Our devices are pointers and nothing else: the buttons and their axes,
// no keyboard key; a key event written to one reaches no reader.
void checkPointerOnly(EvdevNode& relative, EvdevNode& absolute) {
  const std::string relativeCaps = test::capabilities(relative.fd());
  const std::string absoluteCaps = test::capabilities(absolute.fd());
  check("relative-pointer-only", relativeCaps == test::pointerCapabilities(EV_REL), relativeCaps);
  check("absolute-pointer-only", absoluteCaps == test::pointerCapabilities(EV_ABS), absoluteCaps);

  UinputDevice probe = UinputDevice::create("/dev/uinput", UinputDevice::Kind::relative, {}, "Tavrin Receiver probe");
  const auto probePath = test::findEvdevNode("Tavrin Receiver probe", 5000ms);
  if (!probe.open() || !probePath) {
    check("key-event-goes-nowhere", false, "no probe device");
    return;
  }
  EvdevNode reader(*probePath);
  const input_event key = inputEvent(EV_KEY, KEY_A, 1);
  const input_event move = inputEvent(EV_REL, REL_X, 3);
  const bool written = probe.writeFrame({&key, 1}) && probe.writeFrame({&move, 1});
  // The key frame, had it passed, would come first.
  const auto frame = reader.frame();
  check("key-event-goes-nowhere", written && frame == std::vector<EvdevEvent>{{EV_REL, REL_X, 3}}, show(frame));
}

bool isKeyboardNode(const std::string& name) {
  const auto path = test::findEvdevNode(name, 5000ms);
  if (!path) return false;
  EvdevNode node(*path);
  return node.open() && EvdevKeyMonitor::isKeyboard(node.fd());
}

// Escape on a keyboard that was there at the start, then on one plugged
// in while the monitor runs; our own devices are not taken for keyboards.
void checkKeys() {
  VirtualKeyboard first("Test keyboard one");
  check("keyboard-node", first.made() && isKeyboardNode("Test keyboard one"));
  check("own-devices-ignored", !isKeyboardNode(UinputDevice::relativeName) &&
                                   !isKeyboardNode(UinputDevice::absoluteName));
  VirtualKeyboard ownKeys("Tavrin Receiver keys");
  check("own-keyboard-ignored", ownKeys.made() && test::findEvdevNode("Tavrin Receiver keys", 5000ms) &&
                                    !isKeyboardNode("Tavrin Receiver keys"));
  EvdevKeyMonitor keys;
  EmergencyStopMonitor stop{keys};
  int stops = 0;
  int escapes = 0;
  stop.start([&] { ++stops; });
  const auto token = keys.addMonitor([&](GlobalKeyMonitor::Key key) { escapes += key == GlobalKeyMonitor::Key::escape; });
  check("key-monitor-listening", token.has_value() && keys.isListening() && keys.heldKeyboards().isEmpty(),
        std::to_string(keys.keyboardCount()) + " keyboards");
  first.tap(KEY_A);
  first.tap(KEY_ESC);
  const bool stopped = test::runEventLoopUntil([&] { return stops == 1 && escapes == 1; }, 5s);
  check("escape-stops", stopped, std::to_string(escapes) + " escapes");
  const auto before = keys.keyboardCount();
  VirtualKeyboard second("Test keyboard two");
  const bool found = test::runEventLoopUntil([&] { return keys.keyboardCount() > before; }, 5s);
  second.tap(KEY_ESC);
  const bool hotplugged = found && test::runEventLoopUntil([&] { return escapes == 2; }, 5s);
  check("escape-hotplugged-keyboard", hotplugged, std::to_string(escapes) + " escapes");
  second.unplug();
  check("keyboard-unplugged", test::runEventLoopUntil([&] { return keys.keyboardCount() == before; }, 5s));
}

int run() {
  check("trust", UinputInputTrust().check().granted, UinputInputTrust().check().reason);
  {
    CoreGraphicsMouseEventPoster poster(uinputPlatformFactory({{0, 0, 1280, 800}}));
    const auto relativePath = test::findEvdevNode(UinputDevice::relativeName, 5000ms);
    const auto absolutePath = test::findEvdevNode(UinputDevice::absoluteName, 5000ms);
    check("devices", relativePath && absolutePath);
    if (!relativePath || !absolutePath) return 1;
    EvdevNode relative(*relativePath);
    EvdevNode absolute(*absolutePath);
    checkPointerOnly(relative, absolute);
    checkRelative(poster, relative);
    checkAbsolute(poster, absolute);
    checkKeys();
    poster.shutdown();
  }
  check("devices-removed", !test::findEvdevNode(UinputDevice::relativeName, 0ms) &&
                               !test::findEvdevNode(UinputDevice::absoluteName, 0ms));
  return failures == 0 ? 0 : 1;
}

}  // namespace
}  // namespace tavrin

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  return tavrin::run();
}
