/*
 * Defines the actions that travel from command mapping through the safety gate to the poster. Each
 * is a small value type, and one variant holds exactly one of them, so code that visits it can
 * handle each case by type. A default-constructed InputAction is a Move of zero.
 */
#pragma once

#include <cstdint>
#include <variant>

namespace tavrin {

// The receiver's own pointer vocabulary, one struct per case. Timestamps
// are the watch's clock in milliseconds, wrapping at 2^32.
namespace action {

struct Move {
  std::int16_t dx = 0;
  std::int16_t dy = 0;
  friend bool operator==(const Move&, const Move&) = default;
};

struct Scroll {
  std::int16_t delta = 0;
  friend bool operator==(const Scroll&, const Scroll&) = default;
};

// Aim angles in hundredths of a degree.
struct Aim {
  // Sixteen signed bits reach from -327.68 to 327.67 degrees; the safety gate narrows this
  // further.
  std::int16_t left = 0;
  std::int16_t up = 0;
  // Unsigned subtraction survives the wrap: from 4294967290 to 5 is 11 ms.
  std::uint32_t timestamp = 0;
  friend bool operator==(const Aim&, const Aim&) = default;
};

struct TimedClick {
  bool right = false;
  std::uint32_t timestamp = 0;
  friend bool operator==(const TimedClick&, const TimedClick&) = default;
};

struct DragStart {
  std::uint32_t timestamp = 0;
  friend bool operator==(const DragStart&, const DragStart&) = default;
};

struct DragEnd {
  std::uint32_t timestamp = 0;
  friend bool operator==(const DragEnd&, const DragEnd&) = default;
};

struct LeftClick {
  friend bool operator==(const LeftClick&, const LeftClick&) = default;
};

struct RightClick {
  friend bool operator==(const RightClick&, const RightClick&) = default;
};

struct Center {
  friend bool operator==(const Center&, const Center&) = default;
};

// Produced for a disarm, and carries no data because it concerns whatever is held at that moment.
struct ReleaseAll {
  friend bool operator==(const ReleaseAll&, const ReleaseAll&) = default;
};

}  // namespace action

using InputAction = std::variant<action::Move, action::Scroll, action::Aim, action::TimedClick, action::DragStart,
                                 action::DragEnd, action::LeftClick, action::RightClick, action::Center,
                                 action::ReleaseAll>;

}  // namespace tavrin
