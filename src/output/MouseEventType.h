#pragma once

namespace tavrin {

// The six pointer event kinds the poster emits, numbered as the watch
// protocol's reference platform numbers them.
enum class MouseEventType {
  leftMouseDown = 1,
  leftMouseUp = 2,
  rightMouseDown = 3,
  rightMouseUp = 4,
  mouseMoved = 5,
  leftMouseDragged = 6,
};

enum class MouseButton {
  left = 0,
  right = 1,
};

}  // namespace tavrin
