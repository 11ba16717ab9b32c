#pragma once

#include "output/PointerPlatform.h"
#include "platform/x11/X11Connection.h"
#include "platform/x11/X11CursorTracker.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tavrin {

// Pointer output on X11: XTest for motion, buttons and the wheel,
// QueryPointer for the position, RandR 1.5 monitors for the displays (the
// primary one is the main display). Coordinates are the root window's.
// The cursor position is kept from our own moves and the server's XInput2
// motion events (X11CursorTracker), so a move needs no round trip; the
// server is asked only when that position is not known for sure.
class X11PointerPlatform final : public PointerPlatform {
 public:
  explicit X11PointerPlatform(std::string displayName = {});

  std::optional<Point> cursorLocation() override;
  bool postMouseEvent(MouseEventType type, Point point, MouseButton button) override;
  bool postScroll(std::int32_t pixels) override;
  Rect mainDisplayBounds() override;
  std::expected<std::vector<Rect>, DisplayListError> activeDisplays(std::size_t capacity) override;
  CursorReads cursorReads() const override { return reads_; }
  void pause() override;

  // RandR error codes of our own for a display list that could not be read.
  static constexpr int noConnection = -1;
  static constexpr int noRandr = -2;
  static constexpr int requestFailed = -3;

 private:
  bool usable();
  bool fakeInput(std::uint8_t type, std::uint8_t detail, std::int16_t x = 0, std::int16_t y = 0);
  bool motionTo(Point point);
  bool click(std::uint8_t button);
  bool selectMotionEvents(bool on);
  void readEvents();
  std::optional<Point> queryPointer();
  std::expected<std::vector<Rect>, DisplayListError> monitors(bool primaryOnly);
  Rect rootBounds() const;

  std::string displayName_;
  std::unique_ptr<X11Connection> connection_;
  bool hasXTest_ = false;
  bool hasRandr15_ = false;
  std::chrono::steady_clock::time_point lastConnectAttempt_;
  int scrollRemainder_ = 0;
  std::uint8_t xinputOpcode_ = 0;  // 0: no XInput 2.2
  bool motionSelected_ = false;
  X11CursorTracker tracker_;
  CursorReads reads_;
};

}  // namespace tavrin
