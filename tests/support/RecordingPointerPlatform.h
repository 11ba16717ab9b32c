#pragma once

#include "output/PointerPlatform.h"

#include <optional>
#include <vector>

namespace tavrin::test {

// A pointer platform that records what it is asked to post and behaves as
// a desktop does: a posted mouse event moves the cursor to its position.
class RecordingPointerPlatform final : public PointerPlatform {
 public:
  struct Event {
    MouseEventType type;
    Point point;
    MouseButton button;
    friend bool operator==(const Event&, const Event&) = default;
  };

  std::optional<Point> cursor = Point{};
  // Set: behaves as a Wayland platform does, taking relative moves as such.
  bool relativeMotion = false;
  // Set: cannot read the pointer, as on Wayland: cursorLocation() answers
  // where it last placed it, which relative moves leave as it was.
  bool placedOnly = false;
  std::vector<Vector> relativeMoves;
  std::vector<Event> events;
  std::vector<std::int32_t> scrolls;
  Rect mainDisplay{0, 0, 1440, 900};
  std::expected<std::vector<Rect>, DisplayListError> displayList = std::vector<Rect>{Rect{0, 0, 1440, 900}};
  int displayListQueries = 0;

  std::optional<Point> cursorLocation() override { return cursor; }

  bool postMouseEvent(MouseEventType type, Point point, MouseButton button) override {
    events.push_back({type, point, button});
    if (cursor) cursor = point;
    return true;
  }

  bool postRelativeMotion(Vector delta) override {
    if (!relativeMotion) return false;
    relativeMoves.push_back(delta);
    return true;
  }

  CursorReads cursorReads() const override { return {false, placedOnly, 0, 0}; }

  bool postScroll(std::int32_t pixels) override {
    scrolls.push_back(pixels);
    return true;
  }

  Rect mainDisplayBounds() override { return mainDisplay; }

  std::expected<std::vector<Rect>, DisplayListError> activeDisplays(std::size_t capacity) override {
    ++displayListQueries;
    auto list = displayList;
    if (list && list->size() > capacity) list->resize(capacity);
    return list;
  }
};

}  // namespace tavrin::test
