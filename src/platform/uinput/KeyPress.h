#pragma once

#include <linux/input.h>

namespace tavrin {

// What one keyboard event is to the emergency stop. Value 1 is a press,
// also when a resync finds a key down; 0 a release and 2 an autorepeat,
// which are nothing: whoever is told of presses learns no more.
enum class KeyPress { none, escape, other };

constexpr KeyPress keyPress(const input_event& event) {
  if (event.type != EV_KEY || event.value != 1) {
    return KeyPress::none;
  }
  return event.code == KEY_ESC ? KeyPress::escape : KeyPress::other;
}

}  // namespace tavrin
